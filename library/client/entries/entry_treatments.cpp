#include "client/entries/entry_treatments.hpp"

#include "compression/compressor.hpp"
#include "util/any_unique_ptr.hpp"

#include <cstring>
#include <memory>

namespace yvo::client {
namespace {

yvo_error_t status_of(const protocol::result & reply)
{
    return reply.error.failed() ? map_error(reply.error, yvo_e_origin_system_remote) : yvo_e_ok;
}

// Keeps `holder`, the owner of the bytes handed out at `key`, without a copy.
void track_shared(objects_tracker & objects, std::shared_ptr<const void> holder, const void * key)
{
    auto kept = std::make_unique<std::shared_ptr<const void>>(std::move(holder));
    objects.track(key, any_unique_ptr{std::move(kept)}, "associated buffer");
}

compression::data_decompressor expanded(const protocol::result & reply)
{
    compression::data_decompressor expand{slice{reply.content.data(), reply.content.size()}, {}, {}};
    expand.uncompress();
    return expand;
}

} // namespace

yvo_error_t hand_out_content::operator()(const protocol::result & reply, const shared_buffer & received) const
{
    content = nullptr;
    size = 0;
    if (reply.content.size() != 0) {
        auto expand = expanded(reply);
        std::shared_ptr<const void> holder = expand.storage;
        if (!holder) holder = received;
        track_shared(objects, std::move(holder), expand.output.data());
        content = expand.output.data();
        size = expand.output.size();
    }
    return status_of(reply);
}

yvo_error_t copy_content::operator()(const protocol::result & reply) const
{
    if (reply.error.failed()) return status_of(reply);
    if (size == nullptr) return yvo_e_invalid_argument;
    if (reply.content.size() == 0) {
        *size = 0;
        return yvo_e_ok;
    }
    const auto expand = expanded(reply);
    *size = expand.output.size();
    if (destination == nullptr || capacity < expand.output.size()) return yvo_e_buffer_too_small;
    std::memcpy(destination, expand.output.data(), expand.output.size());
    return yvo_e_ok;
}

} // namespace yvo::client
