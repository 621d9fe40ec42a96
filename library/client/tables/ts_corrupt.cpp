#include "client/tables/ts_corrupt.hpp"

#include "client/requests/batch_queuing.hpp"
#include "client/tables/broadcast.hpp"
#include "client/tables/ordered_batch.hpp"
#include "errors/result_code.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"

namespace yvo::client {

namespace {

query::ast::table_info corrupt_table_info(const kernel::ts_root & schema)
{
    query::ast::table_info info;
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
    if (const auto error =
            token.initialize(handle, table.id, ring_mapping::cached, uuid_generation::generate);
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
    empty_batch_policy policy;
    return map_error(run_requests_grouped(handle, batch, policy), yvo_e_origin_system_local);
}

} // namespace yvo::client
