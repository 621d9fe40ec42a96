#include "client/entries/blobs.hpp"

#include "client/entries/entry_treatments.hpp"
#include "client/entries/metadata.hpp"
#include "client/entries/single_request.hpp"
#include "client/handle/node_client_base.hpp"
#include "records/entries/entry_type.hpp"
#include "serialization/protocol/blob_messages.hpp"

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

} // namespace

yvo_error_t blob_put(node_client_base & client, const alias<const char *> & entry, byte_span content,
                     const yvo::timespec & expiry)
{
    return send_single_request(client, entry.id,
                               protocol::blob::put{{}, alias_bytes(entry), bytes(content), expiry},
                               expect_empty_reply, put_carrier);
}

yvo_error_t blob_update(node_client_base & client, const alias<const char *> & entry, byte_span content,
                        const yvo::timespec & expiry)
{
    return send_single_request(client, entry.id,
                               protocol::blob::update{{}, alias_bytes(entry), bytes(content), expiry},
                               take_created);
}

yvo_error_t blob_merge(node_client_base & client, const alias<const char *> & entry, byte_span content,
                       std::uint64_t offset, bool truncate, const yvo::timespec & expiry)
{
    const protocol::blob::merge request{{}, alias_bytes(entry), bytes(content), offset, truncate, expiry};
    return send_single_request(client, entry.id, request, expect_empty_reply);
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

yvo_error_t blob_get_and_update(node_client_base & client, const alias<const char *> & entry,
                                byte_span new_content, const yvo::timespec & expiry, handed_out previous)
{
    const protocol::blob::get_and_update request{
        {}, alias_bytes(entry), bytes(new_content), blob_type, expiry};
    return send_single_request(client, entry.id, request, hand_out(client, previous));
}

yvo_error_t blob_compare_and_swap(node_client_base & client, const alias<const char *> & entry,
                                  byte_span new_content, byte_span comparand, const yvo::timespec & expiry,
                                  handed_out original)
{
    const protocol::blob::compare_and_swap request{
        {}, alias_bytes(entry), bytes(new_content), bytes(comparand), expiry};
    return send_single_request(client, entry.id, request, hand_out(client, original));
}

yvo_error_t blob_compare_and_swap_partial(node_client_base & client, const alias<const char *> & entry,
                                          byte_span new_content, byte_span comparand, std::uint64_t offset,
                                          const yvo::timespec & expiry, handed_out original)
{
    const protocol::blob::compare_and_swap_partial request{
        {}, alias_bytes(entry), bytes(new_content), bytes(comparand), offset, expiry};
    return send_single_request(client, entry.id, request, hand_out(client, original));
}

} // namespace yvo::client
