#include "client/tags/tag_batch.hpp"

#include "log/emit.hpp"
#include "serialization/auth/acl_codec.hpp"

namespace yvo::client::detail {

void merge_acl_reply(const protocol::result & reply, auth::acl & into)
{
    serialization::read_view input{static_cast<const std::uint8_t *>(reply.content.data()),
                                   reply.content.size()};
    auth::acl read;
    if (const auto error = serialization::decode(input, read)) {
        log::emit(log::level::error, "could not deserialize entry: {}", error.message());
        return;
    }
    into.merge(read);
}

} // namespace yvo::client::detail
