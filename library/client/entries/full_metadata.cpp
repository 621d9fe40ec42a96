#include "client/entries/full_metadata.hpp"

#include "client/handle/node_client_base.hpp"
#include "serialization/kernel/packaged_entry_codec.hpp"

namespace yvo::client {

yvo_error_t take_full_metadata(const protocol::result & reply, kernel::entry & result)
{
    if (reply.error.failed()) return map_error(reply.error, yvo_e_origin_system_remote);
    if (reply.content.size() == 0) return yvo_e_invalid_reply;
    const serialization::read_view payload{reply.content.data(), reply.content.size()};
    return map_error(serialization::decode_package_entry(payload, result), yvo_e_origin_system_local);
}

yvo_error_t get_full_metadata(node_client_base & client, const alias<> & entry, kernel::entry & result)
{
    return get_full_metadata<node_client_base, std::string>(client, entry, result);
}

} // namespace yvo::client
