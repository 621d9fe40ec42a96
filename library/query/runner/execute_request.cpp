#include "query/runner/execute_request.hpp"

#include "query/select/read_definitions_check.hpp"

#include <string>
#include <variant>

namespace yvo::query {

namespace {

using detail::execute_statement;
using detail::execute_steps;
using detail::run_executors;
using detail::run_listed;

// Later statements read the schemas of these tables afresh. Only tables
// named in the statement are evicted; those found by FIND or AS_TABLES are
// not.
void evict_named_tables(node_client_base & client, const table_source_list & sources)
{
    for (const table_source & source : sources)
        if (const auto * named = std::get_if<named_identifier>(&source))
            (void)client.ts_remove_table_from_cache(make_alias(named->table.str()));
}

// SELECT and INSERT ... SELECT hand their LIMIT and OFFSET to the results.
template <typename Steps, typename Statement>
yvo_error_t execute_with_row_window(node_client_base & client, const Statement & statement,
                                    prerequest & prepared, intermediate_results & results)
{
    return execute_statement<Steps>(statement, prepared, results, [&](auto & request) {
        results.row_limit = request.max_rows;
        results.row_offset = request.skipped_rows;
        return run_listed(typename Steps::executors{}, results, client, request, results);
    });
}

} // namespace

yvo_error_t execute_request(node_client_base & client, const ast::parsed_alter_table & statement,
                            prerequest & prepared, intermediate_results & results)
{
    // Evicted on every way out that returns a code.
    const yvo_error_t code =
        execute_steps<steps_of<ast::parsed_alter_table>>(client, statement, prepared, results);
    evict_named_tables(client, statement.tables);
    return code;
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_create_table & statement,
                            prerequest & prepared, intermediate_results & results)
{
    if (!statement.select) {
        return execute_statement<create_plain_steps>(statement, prepared, results, [&](auto & request) {
            return run_executors(results, [&] { return execute_create{client, &request, nullptr, results}; });
        });
    }
    // The new table's column types come from the SELECT first.
    return execute_statement<create_select_steps>(statement, prepared, results, [&](auto & request) {
        return run_executors(
            results,
            [&] {
                return execute_select_schema{client, request, results};
            },
            [&] {
                return execute_create{client, nullptr, &request, results};
            });
    });
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_drop_table & statement,
                            prerequest & prepared, intermediate_results & results)
{
    evict_named_tables(client, statement.tables);
    return execute_steps<steps_of<ast::parsed_drop_table>>(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_import_table & statement,
                            prerequest & prepared, intermediate_results & results)
{
    // The import executor also takes the statement's transaction token.
    using steps = steps_of<ast::parsed_import_table>;
    return execute_statement<steps>(statement, prepared, results, [&](auto & request) {
        return run_listed(typename steps::executors{}, results, client, prepared.token, request, results);
    });
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_insert_table & statement,
                            prerequest & prepared, intermediate_results & results)
{
    if (!statement.select) return execute_steps<insert_values_steps>(client, statement, prepared, results);
    return execute_with_row_window<insert_select_steps>(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_nuke & statement,
                            prerequest & prepared, intermediate_results & results)
{
    if (!statement.table_name.empty())
        (void)client.ts_remove_table_from_cache(make_alias(statement.table_name));
    return execute_steps<steps_of<ast::parsed_nuke>>(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_select & statement,
                            prerequest & prepared, intermediate_results & results)
{
    const yvo_error_t code =
        execute_with_row_window<steps_of<ast::parsed_select>>(client, statement, prepared, results);
    // Rows of two definitions are never answered; a read refused as a
    // conflict may have met a definition change, and is then said so.
    if (code != yvo_e_ok && code != yvo_e_conflict) return code;
    const yvo_error_t checked = check_read_definitions(client, prepared, results);
    if (checked == yvo_e_conflict || code == yvo_e_ok) return checked;
    return code;
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_show_disk_usage & statement,
                            prerequest & prepared, intermediate_results & results)
{
    // Its request reads a SHOW GRANTS over the same sources, which lives
    // only while the request is initialised.
    using steps = steps_of<ast::parsed_show_disk_usage>;
    typename steps::request request{};
    {
        const ast::parsed_show_grants grants{statement.tables};
        if (const yvo_error_t code = request.initialize(grants, prepared, results.errors);
            client::is_failure(code))
            return code;
    }
    results.initialize(prepared);
    results.statement_kind = steps::kind;
    return run_listed(typename steps::executors{}, results, client, request, results);
}

} // namespace yvo::query
