#include "query/executors/create_aggregated_table.hpp"

#include "client/tables/ts_create_aggregated.hpp"
#include "query/executors/create.hpp"

#include <chrono>

namespace yvo::query {

namespace {

constexpr std::int64_t aggregated_nanoseconds_per_second = 1'000'000'000;

// A view's bytes and the zero byte that follows them in their string.
boost::asio::const_buffer name_with_zero(std::string_view text) noexcept
{
    return {text.data(), text.size() + 1};
}

} // namespace

kernel::ts_aggregated make_aggregation_definition(const create_aggregated_table_request & request)
{
    kernel::ts_aggregated definition;
    definition.sample_size = request.sample_size;
    definition.watermark = std::chrono::seconds{request.watermark / aggregated_nanoseconds_per_second};
    definition.window_size = request.window_size;
    definition.hop_size = request.hop_size;
    definition.partition_columns.reserve(request.partition_positions.size());
    for (const std::uint64_t position : request.partition_positions) {
        const kernel::column_description & column = request.columns.at(position);
        definition.partition_columns.push_back({column.name, column.type, position, column.symtable});
    }
    definition.columns.reserve(request.functions.size());
    for (const aggregated_function & function : request.functions) {
        const kernel::column_mapping output{name_with_zero(function.name),
                                            static_cast<kernel::column_type>(function.result_type),
                                            function.ordinal,
                                            {function.symbol_table.data(), function.symbol_table.size()}};
        definition.columns.push_back(
            {output, static_cast<std::uint8_t>(function.aggregation), function.column_position});
    }
    return definition;
}

yvo_error_t execute_create_aggregated_table::execute() const
{
    check_created_names(request.table, request.columns, request.tags);
    const kernel::ts_aggregated definition = make_aggregation_definition(request);
    const std::chrono::seconds ttl{request.ttl / aggregated_nanoseconds_per_second};
    // No result table carries this statement's messages: an outcome that
    // knows more than its code throws it, and the call's last error says
    // it.
    return client::code_of(client::ts_create_aggregated(client, request.table, ttl, request.columns,
                                                        request.if_not_exists, definition, request.tags));
}

} // namespace yvo::query
