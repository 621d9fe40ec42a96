#include "query/executors/create_aggregated_table.hpp"

#include "client/requests/transaction.hpp"
#include "client/tables/ts_create.hpp"
#include "client/tags/tag_writes.hpp"
#include "errors/result_code.hpp"
#include "network/client.hpp"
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
    client::transaction_token token;
    if (const yvo_error_t code = token.initialize(client, yvo::id{}, client::ring_mapping::cached,
                                                  client::uuid_generation::generate);
        client::is_failure(code))
        return code;
    client::transaction<client::node_client_base> txn{client, std::move(token)};
    const kernel::ts_aggregated definition = make_aggregation_definition(request);
    const std::chrono::seconds ttl{request.ttl / aggregated_nanoseconds_per_second};
    // An outcome that may have been made throws what is known, and the
    // transaction rolls back as it goes.
    yvo_error_t error = client::code_of(
        client::ts_create(txn, request.table, ttl, request.columns, request.if_not_exists, definition));
    // The creation forgives an existing table but not its existing bucket:
    // under IF NOT EXISTS both mean the table is there.
    if (error == yvo_e_alias_already_exists && request.if_not_exists) error = yvo_e_ok;
    if (!client::is_failure(error) && !request.tags.empty())
        error = client::attach_tags(client, txn, request.table, request.tags);
    // No result table carries this statement's messages: a commit's note is
    // only logged.
    error_trace logged_only;
    return close_statement_transaction(txn, error, logged_only);
}

} // namespace yvo::query
