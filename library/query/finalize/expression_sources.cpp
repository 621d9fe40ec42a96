#include "query/finalize/expression_sources.hpp"

#include "client/handle/user_properties.hpp"
#include "client/node_admin/server_version.hpp"
#include "errors/result_code.hpp"
#include "query/finalize/raw_columns.hpp"
#include "query/functions/lookup_evaluation.hpp"
#include "query_results/expressions/execute_expression.hpp"

#include <memory>

namespace yvo::query {
namespace {

std::optional<std::string> api_version_text(client::node_client_base & client)
{
    client::user_properties & properties = client.properties();
    // With user properties off the handle has none to read: the library's
    // own text is what it would have said.
    if (!properties.enabled()) return client::library_version_text();
    std::string text;
    if (client::is_failure(properties.get_property("$version", text))) return std::nullopt;
    return text;
}

} // namespace

bool is_asof_join(const join_type * join) noexcept
{
    return join != nullptr && is_asof_join(*join);
}

expression_context make_expression_context(const intermediate_results & results,
                                           client::node_client_base & client)
{
    expression_context context;
    if (results.tables != nullptr) {
        context.tables.reserve(results.tables->size());
        for (const auto & [key, table] : *results.tables)
            context.tables.push_back({key, table.alias, table.origin == table_origin::lookup});
    }
    context.native_columns = &results.native_columns;
    if (results.time_ranges != nullptr) context.time_ranges = *results.time_ranges;
    context.group_by = &results.group_by;
    context.group_by_timestamp = results.group_by_timestamp;
    context.aggregated = results.aggregated;
    context.asof_join = is_asof_join(results.join);

    context.column_type = [&results](std::size_t table_index,
                                     std::string_view name) -> std::optional<kernel::column_type> {
        if (results.tables == nullptr || table_index >= results.tables->size()) return std::nullopt;
        const auto & columns = (results.tables->begin() + table_index)->second.table_columns.columns;
        const auto found = columns.find(name);
        if (found == columns.end()) return std::nullopt;
        return found->second.type;
    };
    context.raw_column = [&results](const identifier & id) {
        return construct_timestamped_column(results, id);
    };
    context.table_timestamps =
        [&results, index = std::make_shared<columns_by_table>()](const alias<std::string> & table) {
            return table_timestamps(results, table, *index);
        };
    context.version_text = [&client](version_column kind) -> std::optional<std::string> {
        if (kind == version_column::api) return api_version_text(client);
        return client::read_server_version(client);
    };
    return context;
}

expression_context make_expression_context(error_trace & errors, const intermediate_results & results,
                                           client::node_client_base & client,
                                           const client::transaction_token & token)
{
    expression_context context = make_expression_context(results, client);
    context.messages = &errors.messages;
    context.lookup = [&errors, &results, &client, &token](const unary_operation<expression, lookup> & node,
                                                          table_column_results keys) {
        return evaluate_lookup(errors, node, std::move(keys), client, token, results.table_lookups);
    };
    return context;
}

expression_outcome execute_expression(error_trace & errors, const expression & e,
                                      client::node_client_base & client,
                                      const client::transaction_token & token,
                                      const intermediate_results & results, bool reduce_tables)
{
    const expression_context context = make_expression_context(errors, results, client, token);
    return execute_expression(context, e, reduce_tables);
}

} // namespace yvo::query
