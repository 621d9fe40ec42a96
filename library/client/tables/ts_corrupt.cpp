#include "client/tables/ts_corrupt.hpp"

#include "client/errors/result_code.hpp"
#include "client/requests/batch_queuing.hpp"
#include "client/tables/broadcast.hpp"
#include "serialization/protocol/ts/corrupt.hpp"

namespace yvo::client {

namespace {

// The first failed result of a node's replies is the node's outcome.
struct corrupt_back_policy
{
    template <typename Replies>
    boost::system::error_code on_success(const aliased_batch &, const Replies & replies, const shared_buffer &) const
    {
        for (const auto & reply : replies) {
            if (reply.result.error.failed()) return reply.result.error;
        }
        return {};
    }
};

// One request of `message` per node of the token's ring snapshot, in ring
// order, into the token's ordered batch.
template <typename Message> yvo_error_t prepare_ordered_batch(batch_token & token, const Message & message)
{
    using protocol::serialize_as_payload;
    auto [error, payload, owner] = serialize_as_payload(message);
    if (error) return map_error(error, yvo_e_origin_system_local);
    token.buffers.push_back(std::move(owner));

    return walk_ring(token.transaction.ring, [&, payload = payload](const chord::node_info & node,
                                                                     std::uint64_t position) {
        chord::chord_carrier_request request;
        request.target = node.reference;
        request.request_id = position;
        request.uuid = token.transaction.uuid;
        request.marker = carrier_marker;
        request.payload = payload;
        request.properties_version = carrier_properties_format;
        token.ordered_batch.aliases.emplace_back();
        token.ordered_batch.requests.push_back(std::move(request));
        return yvo_e_ok;
    });
}

} // namespace

namespace {

protocol::ts::corrupt::table_info corrupt_table_info(const kernel::ts_root & schema)
{
    protocol::ts::corrupt::table_info info;
    for (const auto & column : schema.columns) {
        kernel::column_info value{column.type, column.index, std::nullopt};
        const auto symtable = slice{column.symtable.data(), column.symtable.size()}.no_terminal_null();
        if (!symtable.empty()) value.symtable.emplace(symtable.as_string_view());
        info.columns.try_emplace(std::string{name_text(slice{column.name.data(), column.name.size()})},
                                 std::move(value));
    }
    info.shard_size = static_cast<std::uint64_t>(schema.shard_size.count());
    info.ttl = static_cast<std::uint64_t>(schema.ttl.count());
    // Always 1, whatever the table's own flags.
    info.flags = 1;
    return info;
}

} // namespace

yvo_error_t ts_corrupt_table(node_client_base & handle, const yvo::alias<> & table,
                             const time::interval_list & ranges, std::uint8_t mode)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    if (ranges.empty()) return yvo_e_ok;

    transaction_token token;
    if (const auto error = token.initialize(handle, table.id, ring_mapping::cached, uuid_generation::generate);
        is_failure(error))
        return error;
    const auto [schema, read] = handle.ts_get_table_info(table, read_from_cache::no);
    if (is_failure(read)) return read;

    protocol::ts::corrupt message;
    message.table = name_bytes(table.name);
    message.info = corrupt_table_info(schema.root());
    message.ranges = ranges;
    message.mode = mode;

    batch_token batch{token};
    if (const auto error = prepare_ordered_batch(batch, message); is_failure(error)) return error;
    if (const auto error = queue_operations_grouped(batch.ordered_batch, batch, on_error_behaviour::stop))
        return map_error(error, yvo_e_origin_system_local);
    corrupt_back_policy policy;
    return map_error(run_requests_grouped(handle, batch, policy), yvo_e_origin_system_local);
}

} // namespace yvo::client
