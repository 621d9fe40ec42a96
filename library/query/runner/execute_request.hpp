#pragma once

// The second step of a statement run, once preparation succeeded: builds the
// statement's typed request, binds the intermediate results to the
// prerequest, and runs the statement's executors, turning what they throw
// into codes.

#include "client/handle/node_client_base.hpp"
#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "language/parse/parsed_statement.hpp"
#include "log/emit.hpp"
#include "query/runner/statement_steps.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

#include <exception>
#include <new>

namespace yvo::query {

using client::node_client_base;

// Statements with steps of their own: table-cache evictions, the two forms
// of CREATE TABLE and INSERT, LIMIT and OFFSET of a SELECT, the SHOW GRANTS
// behind SHOW DISK_USAGE, the token of IMPORT.
yvo_error_t execute_request(node_client_base & client, const ast::parsed_alter_table & statement,
                            prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_create_table & statement,
                            prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_drop_table & statement,
                            prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_import_table & statement,
                            prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_insert_table & statement,
                            prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_nuke & statement,
                            prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_select & statement,
                            prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_show_disk_usage & statement,
                            prerequest & prepared, intermediate_results & results);

namespace detail {

// Builds one executor and runs it; what it throws becomes a code, one error
// log line, and for the library's own exception its text in the trace:
// std::bad_alloc yvo_e_no_memory_local, api_exception its code, any other
// standard exception yvo_e_internal_local. Other exceptions pass through.
template <typename Make> yvo_error_t run_executor(intermediate_results & results, Make && make)
{
    try {
        auto executor = make();
        return executor.execute();
    } catch (const std::bad_alloc & e) {
        log::emit(log::level::error, "unable to allocate memory locally: {}", e.what());
        return yvo_e_no_memory_local;
    } catch (const api_exception & e) {
        log::emit(log::level::error, "exception caught during request execution: {}", e.what());
        results.errors.append_error(std::string_view{e.what()});
        return e.code();
    } catch (const std::exception & e) {
        log::emit(log::level::error, "exception caught during request execution: {}", e.what());
        return yvo_e_internal_local;
    }
}

// A chain of executors: each runs only when the one before returned a code
// that is not a failure; the code of the last one that ran is the result.
template <typename... Makes> yvo_error_t run_executors(intermediate_results & results, Makes &&... make)
{
    yvo_error_t code = yvo_e_ok;
    ((code = client::is_failure(code) ? code : run_executor(results, make)), ...);
    return code;
}

// Steps 1 to 5 of every statement: the typed request is made and
// initialised (a failure ends the statement there, the intermediate results
// untouched), then the results are bound and told the statement kind; `run`
// runs the executors with the request, which dies after them.
template <typename Steps, typename Statement, typename Run>
yvo_error_t execute_statement(const Statement & statement, prerequest & prepared,
                              intermediate_results & results, Run && run)
{
    typename Steps::request request{};
    if (const yvo_error_t code = request.initialize(statement, prepared, results.errors);
        client::is_failure(code))
        return code;
    results.initialize(prepared);
    results.statement_kind = Steps::kind;
    return run(request);
}

// The executors of a list, each built from the same arguments.
template <typename... Executors, typename... Args>
yvo_error_t run_listed(step_list<Executors...>, intermediate_results & results, Args &... args)
{
    return run_executors(results, [&] { return Executors{args...}; }...);
}

// A statement of the given steps whose executors take what its inputs say.
template <typename Steps, typename Statement>
yvo_error_t execute_steps(node_client_base & client, const Statement & statement, prerequest & prepared,
                          intermediate_results & results)
{
    return execute_statement<Steps>(statement, prepared, results, [&](auto & request) {
        if constexpr (Steps::inputs == executor_inputs::with_results)
            return run_listed(typename Steps::executors{}, results, client, request, results);
        else
            return run_listed(typename Steps::executors{}, results, client, request);
    });
}

} // namespace detail

// Every other statement kind: its typed request, then its executors, as
// statement_steps.hpp lists them.
template <typename Statement>
yvo_error_t execute_request(node_client_base & client, const Statement & statement, prerequest & prepared,
                            intermediate_results & results)
{
    return detail::execute_steps<steps_of<Statement>>(client, statement, prepared, results);
}

} // namespace yvo::query
