#include "client/tables/tables_info.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/requests/batch_queuing.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/grouped_requests.hpp"
#include "errors/kernel_error.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "serialization/kernel/ts_root_codec.hpp"
#include "serialization/protocol/ts/get_columns.hpp"

namespace yvo::client {

kernel::table_info make_table_info(const kernel::ts_root & schema)
{
    kernel::table_info info;
    info.shard_size = static_cast<std::uint64_t>(schema.shard_size.count());
    info.ttl = static_cast<std::uint64_t>(schema.ttl.count());
    info.flags = schema.table_flags;
    for (const auto & column : schema.columns) {
        kernel::column_info value{column.type, column.index, std::nullopt};
        if (column.symtable.size() != 0)
            value.symtable.emplace(static_cast<const char *>(column.symtable.data()), column.symtable.size());
        info.columns.try_emplace(std::string{name_text(slice{column.name.data(), column.name.size()})},
                                 std::move(value));
    }
    return info;
}

boost::system::error_code get_tables_info_policy::on_success(
    const aliased_batch &, const std::vector<chord::chord_carrier_reply> & replies, const shared_buffer &)
{
    for (const auto & reply : replies) {
        const std::uint64_t place = reply.request_id;
        if (place >= tables.size()) {
            log::emit(log::level::error, "got wrong internal client ID ({}, max = {})", place,
                      static_cast<std::uint64_t>(tables.size()) - 1);
            return kernel::make_error_code(kernel::error::internal_error);
        }
        if (reply.result.error.failed()) return reply.result.error;

        serialization::read_view content{reply.result.content.data(), reply.result.content.size()};
        kernel::ts_root schema;
        if (const auto error = serialization::versioned_codec<kernel::ts_root>::decode(content, schema)) {
            log::emit(log::level::error, "could not deserialize entry: {}", error.message());
            return error;
        }
        auto info = make_table_info(schema);
        const std::lock_guard lock{mutex};
        results[static_cast<std::size_t>(place)] = std::move(info);
    }
    return {};
}

tl::expected<table_infos, yvo_error_t> ts_get_tables_info(node_client_base & handle,
                                                          const transaction_token & token,
                                                          std::span<const yvo::alias<>> tables)
{
    batch_token batch{token};
    batch.groups.reserve(tables.size());
    const auto properties = handle.properties().snapshot();

    for (std::size_t i = 0; i < tables.size(); ++i) {
        const auto & table = tables[i];
        protocol::ts::get_columns message;
        if (!table.name.empty()) message.table = {table.name.data(), table.name.size() + 1};
        auto [error, request, owner] = make_carrier_request(
            table.id, message, properties, i, batch.transaction.uuid, chord::carrier_type::none);
        if (error) return tl::unexpected{map_error(error, yvo_e_origin_system_local)};
        batch.buffers.push_back(std::move(owner));
        if (const auto queued =
                queue_operation_grouped(std::string{table.name}, std::move(request), batch, tables.size()))
            return tl::unexpected{map_error(queued, yvo_e_origin_system_local)};
    }

    get_tables_info_policy policy{tables};
    if (const auto error = run_requests_grouped(handle, batch, policy))
        return tl::unexpected{map_error(error, yvo_e_origin_system_remote)};
    return std::move(policy.results);
}

} // namespace yvo::client
