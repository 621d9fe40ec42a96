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
#include "query/prepare/prerequest.hpp"
#include "query/runner/intermediate_results.hpp"

#include <yvo/error.h>

#include <exception>
#include <new>

namespace yvo::query {

using client::node_client_base;

yvo_error_t execute_request(node_client_base & client, const ast::parsed_alter_table & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_alter_user & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_analyze & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_attach_tags & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_copy_select & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_create_aggregated_table & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_create_table & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_create_user & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_delete & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_detach_tags & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_drop_table & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_drop_user & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_drop_user_properties & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_get_tags & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_grant & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_import_table & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_insert_table & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_nuke & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_orderbook & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_put & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_reload_user_config & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_repair_table & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_revoke & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_select & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_set_user_properties & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_show_disk_usage & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_show_grants & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_show_table & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_show_tables & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_show_user_properties & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_show_users & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_trim & statement, prerequest & prepared, intermediate_results & results);
yvo_error_t execute_request(node_client_base & client, const ast::parsed_update & statement, prerequest & prepared, intermediate_results & results);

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

} // namespace detail

} // namespace yvo::query
