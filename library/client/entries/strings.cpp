#include "client/entries/strings.hpp"

#include "client/entries/entry_change.hpp"
#include "client/entries/entry_treatments.hpp"
#include "client/entries/metadata.hpp"
#include "client/entries/single_request.hpp"
#include "client/handle/node_client_base.hpp"
#include "records/entries/entry_type.hpp"
#include "serialization/protocol/string_messages.hpp"

namespace yvo::client {
namespace {

constexpr auto string_type = static_cast<std::uint8_t>(kernel::entry_type::string);

boost::asio::const_buffer string_bytes(char_span span) noexcept
{
    return {span.data, span.size};
}

hand_out_content string_hand_out(node_client_base & client, handed_out output)
{
    return {client.objects(), output.content, output.size};
}

// A copied read needs content: a success without any is no answer.
struct copy_string
{
    copy_content copy;

    yvo_error_t operator()(const protocol::result & reply) const
    {
        if (copy.size == nullptr) return yvo_e_invalid_argument;
        if (!reply.error.failed() && reply.content.size() == 0) return yvo_e_invalid_reply;
        return copy(reply);
    }
};

} // namespace

yvo_error_t string_get(node_client_base & client, const alias<const char *> & entry, std::uint64_t first,
                       std::uint64_t second, handed_out content)
{
    const protocol::common::get request{{}, alias_bytes(entry), first, second, string_type};
    return send_single_read(client, entry.id, request, string_hand_out(client, content));
}

yvo_error_t string_get_noalloc(node_client_base & client, const alias<const char *> & entry,
                               char * destination, std::size_t * capacity, std::uint64_t first,
                               std::uint64_t second)
{
    const protocol::common::get request{{}, alias_bytes(entry), first, second, string_type};
    return send_single_read(client, entry.id, request,
                            copy_string{copy_content{reinterpret_cast<std::byte *>(destination), capacity}});
}

outcome string_put(node_client_base & client, const alias<const char *> & entry, char_span content,
                   const yvo::timespec & expiry)
{
    return send_single_write(client, entry.id,
                             entry_change("Putting", "string", entry, "the string may have been made"),
                             protocol::string::put{{}, alias_bytes(entry), string_bytes(content), expiry},
                             expect_empty_reply, put_carrier);
}

yvo_error_t string_update(node_client_base & client, const alias<const char *> & entry, char_span content,
                          const yvo::timespec & expiry)
{
    return send_single_request(
        client, entry.id, protocol::string::update{{}, alias_bytes(entry), string_bytes(content), expiry},
        take_created);
}

yvo_error_t string_merge(node_client_base & client, const alias<const char *> & entry, char_span content,
                         std::uint64_t value, bool flag, const yvo::timespec & expiry)
{
    const protocol::string::merge request{{}, alias_bytes(entry), string_bytes(content), value, flag, expiry};
    return send_single_request(client, entry.id, request, expect_empty_reply);
}

yvo_error_t string_compare_and_swap(node_client_base & client, const alias<const char *> & entry,
                                    char_span new_content, char_span comparand, const yvo::timespec & expiry,
                                    handed_out original)
{
    const protocol::string::compare_and_swap request{
        {}, alias_bytes(entry), string_bytes(new_content), string_bytes(comparand), expiry};
    return send_single_request(client, entry.id, request, string_hand_out(client, original));
}

yvo_error_t string_get_and_update(node_client_base & client, const alias<const char *> & entry,
                                  char_span new_content, const yvo::timespec & expiry, handed_out previous)
{
    const protocol::string::get_and_update request{
        {}, alias_bytes(entry), string_bytes(new_content), string_type, expiry};
    return send_single_request(client, entry.id, request, string_hand_out(client, previous));
}

yvo_error_t string_compare_and_swap_partial(node_client_base & client, const alias<const char *> & entry,
                                            char_span new_content, char_span comparand, std::uint64_t partial,
                                            const yvo::timespec & expiry, handed_out original)
{
    const protocol::string::compare_and_swap_partial request{
        {}, alias_bytes(entry), string_bytes(new_content), string_bytes(comparand), partial, expiry};
    return send_single_request(client, entry.id, request, string_hand_out(client, original));
}

} // namespace yvo::client
