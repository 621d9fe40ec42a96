#include "query/runner/execute_request.hpp"

#include "query/runner/statement_steps.hpp"

#include <string>
#include <type_traits>
#include <variant>

namespace yvo::query {

namespace {

// Steps 1 to 5 of every statement: the typed request is made and
// initialised (a failure ends the statement there, the intermediate results
// untouched), then the results are bound and told the statement kind; `run`
// runs the executors with the request.
template <typename Steps, typename Statement, typename Run>
yvo_error_t execute_statement(const Statement & statement, prerequest & prepared, intermediate_results & results,
                              Run && run)
{
    typename Steps::request request{};
    if (const yvo_error_t code = request.initialize(statement, prepared, results.errors); client::is_failure(code))
        return code;
    results.initialize(prepared);
    results.statement_kind = Steps::kind;
    return run(request);
}

// The executors of a list, each built from the same arguments.
template <typename... Executors, typename... Args>
yvo_error_t run_listed(step_list<Executors...>, intermediate_results & results, Args &... args)
{
    return detail::run_executors(results, [&] { return Executors{args...}; }...);
}

// Statements whose executors take the client, the request and the results.
template <typename Steps = void, typename Statement>
yvo_error_t execute_with_results(node_client_base & client, const Statement & statement, prerequest & prepared,
                                 intermediate_results & results)
{
    using steps = std::conditional_t<std::is_void_v<Steps>, steps_of<Statement>, Steps>;
    return execute_statement<steps>(statement, prepared, results, [&](auto & request) {
        return run_listed(typename steps::executors{}, results, client, request, results);
    });
}

// Statements whose executors take the client and the request only: they
// produce no rows.
template <typename Statement>
yvo_error_t execute_without_results(node_client_base & client, const Statement & statement, prerequest & prepared,
                                    intermediate_results & results)
{
    using steps = steps_of<Statement>;
    return execute_statement<steps>(statement, prepared, results, [&](auto & request) {
        return run_listed(typename steps::executors{}, results, client, request);
    });
}

// Later statements read the schemas of these tables afresh. Only tables
// named in the statement are evicted; those found by FIND or AS_TABLES are
// not.
void evict_named_tables(node_client_base & client, const table_source_list & sources)
{
    for (const table_source & source : sources)
        if (const auto * named = std::get_if<named_identifier>(&source))
            (void)client.ts_remove_table_from_cache(make_alias(named->table.str()));
}

} // namespace

yvo_error_t execute_request(node_client_base & client, const ast::parsed_alter_table & statement, prerequest & prepared,
                            intermediate_results & results)
{
    const yvo_error_t code = execute_with_results(client, statement, prepared, results);
    evict_named_tables(client, statement.tables);
    return code;
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_alter_user & statement, prerequest & prepared,
                            intermediate_results & results)
{
    return execute_without_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_analyze & statement, prerequest & prepared,
                            intermediate_results & results)
{
    return execute_with_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_attach_tags & statement,
                            prerequest & prepared, intermediate_results & results)
{
    return execute_without_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_copy_select & statement,
                            prerequest & prepared, intermediate_results & results)
{
    return execute_without_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_create_aggregated_table & statement,
                            prerequest & prepared, intermediate_results & results)
{
    return execute_without_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_create_table & statement,
                            prerequest & prepared, intermediate_results & results)
{
    if (!statement.select) {
        return execute_statement<create_plain_steps>(statement, prepared, results, [&](auto & request) {
            return detail::run_executors(results, [&] { return execute_create{client, &request, nullptr, results}; });
        });
    }
    // The new table's column types come from the SELECT first.
    return execute_statement<create_select_steps>(statement, prepared, results, [&](auto & request) {
        return detail::run_executors(
            results, [&] { return execute_select_schema{client, request, results}; },
            [&] { return execute_create{client, nullptr, &request, results}; });
    });
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_create_user & statement,
                            prerequest & prepared, intermediate_results & results)
{
    return execute_without_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_delete & statement, prerequest & prepared,
                            intermediate_results & results)
{
    return execute_with_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_detach_tags & statement,
                            prerequest & prepared, intermediate_results & results)
{
    return execute_without_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_drop_table & statement, prerequest & prepared,
                            intermediate_results & results)
{
    evict_named_tables(client, statement.tables);
    return execute_with_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_drop_user & statement, prerequest & prepared,
                            intermediate_results & results)
{
    return execute_without_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_drop_user_properties & statement,
                            prerequest & prepared, intermediate_results & results)
{
    return execute_without_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_get_tags & statement, prerequest & prepared,
                            intermediate_results & results)
{
    return execute_with_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_grant & statement, prerequest & prepared,
                            intermediate_results & results)
{
    return execute_without_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_import_table & statement,
                            prerequest & prepared, intermediate_results & results)
{
    using steps = steps_of<ast::parsed_import_table>;
    return execute_statement<steps>(statement, prepared, results, [&](auto & request) {
        return run_listed(typename steps::executors{}, results, client, prepared.token, request, results);
    });
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_insert_table & statement,
                            prerequest & prepared, intermediate_results & results)
{
    if (!statement.select) return execute_with_results<insert_values_steps>(client, statement, prepared, results);
    return execute_statement<insert_select_steps>(statement, prepared, results, [&](insert_select_request & request) {
        results.row_limit = request.max_rows;
        results.row_offset = request.skipped_rows;
        return run_listed(insert_select_steps::executors{}, results, client, request, results);
    });
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_nuke & statement, prerequest & prepared,
                            intermediate_results & results)
{
    if (!statement.table_name.empty()) (void)client.ts_remove_table_from_cache(make_alias(statement.table_name));
    return execute_without_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base &, const ast::parsed_orderbook &, prerequest &, intermediate_results &)
{
    // ORDERBOOK runs on the client without a request (run_orderbook_query).
    return yvo_e_not_implemented;
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_put & statement, prerequest & prepared,
                            intermediate_results & results)
{
    return execute_without_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_reload_user_config & statement,
                            prerequest & prepared, intermediate_results & results)
{
    return execute_without_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_repair_table & statement,
                            prerequest & prepared, intermediate_results & results)
{
    return execute_with_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_revoke & statement, prerequest & prepared,
                            intermediate_results & results)
{
    return execute_without_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_select & statement, prerequest & prepared,
                            intermediate_results & results)
{
    using steps = steps_of<ast::parsed_select>;
    return execute_statement<steps>(statement, prepared, results, [&](select_request & request) {
        results.row_limit = request.max_rows;
        results.row_offset = request.skipped_rows;
        return run_listed(steps::executors{}, results, client, request, results);
    });
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_set_user_properties & statement,
                            prerequest & prepared, intermediate_results & results)
{
    return execute_without_results(client, statement, prepared, results);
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
        if (const yvo_error_t code = request.initialize(grants, prepared, results.errors); client::is_failure(code))
            return code;
    }
    results.initialize(prepared);
    results.statement_kind = steps::kind;
    return run_listed(steps::executors{}, results, client, request, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_show_grants & statement,
                            prerequest & prepared, intermediate_results & results)
{
    return execute_with_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_show_table & statement, prerequest & prepared,
                            intermediate_results & results)
{
    return execute_with_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_show_tables & statement,
                            prerequest & prepared, intermediate_results & results)
{
    return execute_with_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_show_user_properties & statement,
                            prerequest & prepared, intermediate_results & results)
{
    return execute_with_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_show_users & statement, prerequest & prepared,
                            intermediate_results & results)
{
    return execute_with_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_trim & statement, prerequest & prepared,
                            intermediate_results & results)
{
    return execute_with_results(client, statement, prepared, results);
}

yvo_error_t execute_request(node_client_base & client, const ast::parsed_update & statement, prerequest & prepared,
                            intermediate_results & results)
{
    return execute_with_results(client, statement, prepared, results);
}

} // namespace yvo::query
