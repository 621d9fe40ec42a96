#include "client/entries/metadata.hpp"

#include "client/handle/node_client_base.hpp"
#include "serialization/kernel/entry_metadata_codec.hpp"

#include <fmt/format.h>

namespace yvo::client {

yvo_error_t take_metadata(const protocol::result & reply, kernel::entry_metadata & result, yvo::uuid * stamp)
{
    if (reply.error.failed()) return map_error(reply.error, yvo_e_origin_system_remote);
    if (stamp != nullptr) *stamp = reply.uuid;
    if (reply.content.size() == 0) return yvo_e_invalid_reply;
    serialization::read_view payload{reply.content.data(), reply.content.size()};
    return map_error(serialization::decode(payload, result), yvo_e_origin_system_local);
}

yvo_error_t get_metadata_by_id(node_client_base & client, const yvo::id & id, kernel::entry_metadata & result)
{
    return get_metadata(client, id, boost::asio::const_buffer{}, result);
}

yvo_error_t get_metadata(node_client_base & client, const alias<const char *> & entry,
                         kernel::entry_metadata & result)
{
    return get_metadata(client, entry.id, alias_bytes(entry), result);
}

yvo_error_t get_metadata(node_client_base & client, const alias<std::string> & entry,
                         kernel::entry_metadata & result, yvo::uuid * stamp)
{
    return get_metadata(client, entry.id, alias_bytes(entry), result, stamp);
}

change_words expiry_change(const alias<const char *> & entry)
{
    return {fmt::format("Setting the expiry of entry '{}'", entry.name),
            "the expiry may have been set. Read the entry's expiry time before making the call again",
            "of the entry"};
}

outcome expires_at(node_client_base & client, const alias<const char *> & entry, const yvo::timespec & expiry)
{
    return expires_at<node_client_base>(client, entry, expiry);
}

outcome expires_from_now(node_client_base & client, const alias<const char *> & entry,
                         std::chrono::milliseconds delay)
{
    return expires_from_now<node_client_base>(client, entry, delay);
}

} // namespace yvo::client
