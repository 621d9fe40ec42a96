#include "client/tags/entry_type_lookup.hpp"

#include "client/entries/metadata.hpp"
#include "client/entries/single_request.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/requests/single_request.hpp"
#include "client/requests/transaction_treatments.hpp"
#include "serialization/kernel/entry_metadata_codec.hpp"

#include <utility>

namespace yvo::client {

namespace {

// Only the status of an existence check is read: the node may send the
// record along or not.
constexpr auto status_only_carrier = chord::carrier_type::tag_test;

boost::system::error_code decode_entry_metadata(slice content, kernel::entry_metadata & value)
{
    serialization::read_view input = content;
    return serialization::decode(input, value);
}

} // namespace

namespace detail {

entry_type_lookup get_type(node_client_base & handle, const alias<> & entry)
{
    kernel::entry_metadata record;
    const yvo_error_t error = get_metadata(handle, entry, record);
    if (error != yvo_e_ok) return {error, kernel::entry_type::undefined};
    return {yvo_e_ok, record.type};
}

yvo_error_t read_metadata(transaction<node_client_base> & txn, const alias<> & entry,
                          kernel::entry_metadata & out)
{
    treatment::decoded_content<kernel::entry_metadata, decltype(&decode_entry_metadata)> treat{
        txn.handle().perf(), &decode_entry_metadata};
    const protocol::common::get_metadata request{{}, alias_bytes(entry)};
    const yvo_error_t error = send_request_process_reply(txn, entry, request, treat);
    if (error == yvo_e_ok) out = std::move(treat.value);
    return error;
}

entry_type_lookup get_type(transaction<node_client_base> & txn, const alias<> & entry)
{
    kernel::entry_metadata record;
    if (const yvo_error_t error = read_metadata(txn, entry, record); error != yvo_e_ok)
        return {error, kernel::entry_type::undefined};
    return {yvo_e_ok, record.type};
}

} // namespace detail

yvo_error_t check_if_exists(node_client_base & handle, const alias<> & entry)
{
    const protocol::common::get_metadata request{{}, alias_bytes(entry)};
    return send_single_request(
        handle, entry.id, request,
        [](const protocol::result & reply) {
            return reply.error.failed() ? map_error(reply.error, yvo_e_origin_system_remote) : yvo_e_ok;
        },
        status_only_carrier);
}

} // namespace yvo::client
