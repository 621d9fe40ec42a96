#include "client/entries/integers.hpp"

#include "client/entries/entry_change.hpp"
#include "client/entries/entry_treatments.hpp"
#include "client/entries/metadata.hpp"
#include "client/entries/single_request.hpp"
#include "client/handle/node_client_base.hpp"
#include "records/entries/entry_type.hpp"
#include "serialization/protocol/entry_messages.hpp"

#include <string_view>

namespace yvo::client {

yvo_error_t int64_get(node_client_base & client, const alias<const char *> & entry, std::int64_t & result)
{
    const protocol::common::get request{
        {}, alias_bytes(entry), 0, 0, static_cast<std::uint8_t>(kernel::entry_type::integer)};
    return send_single_read(client, entry.id, request, take_value{result});
}

namespace {

change_words integer_change(std::string_view doing, const alias<const char *> & entry,
                            std::string_view may_have)
{
    return entry_change(doing, "integer", entry, may_have);
}

} // namespace

outcome int64_put(node_client_base & client, const alias<const char *> & entry, std::int64_t value,
                  const yvo::timespec & expiry)
{
    return send_single_write(
        client, entry.id, integer_change("Putting", entry, "the integer may have been made"),
        protocol::integer::put{{}, alias_bytes(entry), value, expiry}, expect_empty_reply, put_carrier);
}

outcome int64_update(node_client_base & client, const alias<const char *> & entry, std::int64_t value,
                     const yvo::timespec & expiry)
{
    return send_single_write(client, entry.id,
                             integer_change("Updating", entry, "the integer may have been written"),
                             protocol::integer::update{{}, alias_bytes(entry), value, expiry}, take_created);
}

outcome int64_add(node_client_base & client, const alias<const char *> & entry, std::int64_t addend,
                  std::int64_t * result)
{
    const protocol::integer::add request{{}, alias_bytes(entry), addend, protocol::keep_expiry};
    const auto change = integer_change("Adding to", entry, "the addition may have been made");
    if (result == nullptr) return send_single_write(client, entry.id, change, request, expect_empty_reply);
    return send_single_write(client, entry.id, change, request, take_value{*result});
}

} // namespace yvo::client
