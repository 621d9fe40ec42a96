#include "client/entries/blobs.hpp"

#include "client/entries/entry_change.hpp"
#include "client/entries/entry_treatments.hpp"
#include "client/entries/metadata.hpp"
#include "client/entries/single_request.hpp"
#include "client/handle/node_client_base.hpp"
#include "records/entries/entry_type.hpp"
#include "serialization/protocol/blob_messages.hpp"

#include <string_view>

namespace yvo::client {
namespace {

constexpr auto blob_type = static_cast<std::uint8_t>(kernel::entry_type::blob);

boost::asio::const_buffer bytes(byte_span span) noexcept
{
    return {span.data, span.size};
}

hand_out_content hand_out(node_client_base & client, handed_out output)
{
    return {client.objects(), output.content, output.size};
}

change_words blob_change(std::string_view doing, const alias<const char *> & entry, std::string_view may_have)
{
    return entry_change(doing, "blob", entry, may_have);
}

change_words blob_written(std::string_view doing, const alias<const char *> & entry)
{
    return blob_change(doing, entry, "the blob may have been written");
}

// A swap refused as unmatched hands out what the blob holds, which only a
// carrier reply brings: a refusal that came as a bare result, out of the
// protocol's turn, carries no content and cannot be told from an earlier
// answer played back, so it says nothing sure of the swap.
template <typename Request>
outcome swap(node_client_base & client, const alias<const char *> & entry, const Request & request,
             handed_out original)
{
    const auto change = blob_change("Swapping the content of", entry, "the content may have been swapped");
    bool carried = false;
    const auto treat = hand_out(client, original);
    auto answered = send_single_write(client, entry.id, change, request,
                                      [&](const protocol::result & reply, const shared_buffer & received) {
                                          carried = true;
                                          return treat(reply, received);
                                      });
    if (answered.code != yvo_e_unmatched_content || carried) return answered;
    return outcome::may_have(lost_answer_note(client, entry.id, change, yvo_e_invalid_reply));
}

} // namespace

outcome blob_put(node_client_base & client, const alias<const char *> & entry, byte_span content,
                 const yvo::timespec & expiry)
{
    return send_single_write(client, entry.id, blob_change("Putting", entry, "the blob may have been made"),
                             protocol::blob::put{{}, alias_bytes(entry), bytes(content), expiry},
                             expect_empty_reply, put_carrier);
}

outcome blob_update(node_client_base & client, const alias<const char *> & entry, byte_span content,
                    const yvo::timespec & expiry)
{
    return send_single_write(client, entry.id, blob_written("Updating", entry),
                             protocol::blob::update{{}, alias_bytes(entry), bytes(content), expiry},
                             take_created);
}

outcome blob_merge(node_client_base & client, const alias<const char *> & entry, byte_span content,
                   std::uint64_t offset, bool truncate, const yvo::timespec & expiry)
{
    const protocol::blob::merge request{{}, alias_bytes(entry), bytes(content), offset, truncate, expiry};
    return send_single_write(client, entry.id, blob_written("Writing into", entry), request,
                             expect_empty_reply);
}

yvo_error_t blob_get(node_client_base & client, const alias<const char *> & entry, std::uint64_t offset,
                     std::uint64_t length, handed_out content)
{
    const protocol::common::get request{{}, alias_bytes(entry), offset, length, blob_type};
    return send_single_read(client, entry.id, request, hand_out(client, content));
}

yvo_error_t blob_get_noalloc(node_client_base & client, const alias<const char *> & entry,
                             std::byte * destination, std::size_t * size, std::uint64_t offset,
                             std::uint64_t length)
{
    const protocol::common::get request{{}, alias_bytes(entry), offset, length, blob_type};
    return send_single_read(client, entry.id, request, copy_content{destination, size});
}

outcome blob_get_and_update(node_client_base & client, const alias<const char *> & entry,
                            byte_span new_content, const yvo::timespec & expiry, handed_out previous)
{
    const protocol::blob::get_and_update request{
        {}, alias_bytes(entry), bytes(new_content), blob_type, expiry};
    return send_single_write(client, entry.id, blob_written("Updating", entry), request,
                             hand_out(client, previous));
}

outcome blob_compare_and_swap(node_client_base & client, const alias<const char *> & entry,
                              byte_span new_content, byte_span comparand, const yvo::timespec & expiry,
                              handed_out original)
{
    const protocol::blob::compare_and_swap request{
        {}, alias_bytes(entry), bytes(new_content), bytes(comparand), expiry};
    return swap(client, entry, request, original);
}

outcome blob_compare_and_swap_partial(node_client_base & client, const alias<const char *> & entry,
                                      byte_span new_content, byte_span comparand, std::uint64_t offset,
                                      const yvo::timespec & expiry, handed_out original)
{
    const protocol::blob::compare_and_swap_partial request{
        {}, alias_bytes(entry), bytes(new_content), bytes(comparand), offset, expiry};
    return swap(client, entry, request, original);
}

} // namespace yvo::client
