#pragma once

// What executes each statement kind: its code, its typed request and the
// executors it runs, in order. execute_request.cpp builds every statement
// from these names, and can_execute asks whether all of them are built, so
// that a new request or executor is plugged in by its type alone.

#include "language/parse/find_request.hpp"
#include "language/parse/parsed_statement.hpp"
#include "query/executors/alter.hpp"
#include "query/executors/analyze.hpp"
#include "query/executors/create.hpp"
#include "query/executors/create_aggregated_table.hpp"
#include "query/executors/delete.hpp"
#include "query/executors/drop.hpp"
#include "query/executors/execute_copy_select.hpp"
#include "query/executors/execute_import.hpp"
#include "query/executors/execute_insert.hpp"
#include "query/executors/execute_orderbook.hpp"
#include "query/executors/execute_put.hpp"
#include "query/executors/grant.hpp"
#include "query/executors/nuke.hpp"
#include "query/executors/reload_user_config.hpp"
#include "query/executors/repair.hpp"
#include "query/executors/select_schema.hpp"
#include "query/executors/show_disk_usage.hpp"
#include "query/executors/show_grants.hpp"
#include "query/executors/show_table.hpp"
#include "query/executors/show_tables.hpp"
#include "query/executors/show_users.hpp"
#include "query/executors/tags.hpp"
#include "query/executors/trim.hpp"
#include "query/executors/update.hpp"
#include "query/executors/user_management.hpp"
#include "query/executors/user_properties.hpp"
#include "query/finalize/execute_insert_from_results.hpp"
#include "query/runner/pending_steps.hpp"
#include "query/select/execute_select.hpp"
#include "query/select/resolve_lookback.hpp"
#include "query/statement/admin_requests.hpp"
#include "query/statement/data_requests.hpp"
#include "query/statement/definition_requests.hpp"
#include "query/statement/maintenance_requests.hpp"
#include "query/statement/select_requests.hpp"
#include "query/statement/statement_kind.hpp"

#include <cstdint>

namespace yvo::query {

template <typename... Steps> struct step_list
{
    static constexpr bool built = (!is_pending_step_v<Steps> && ...);
};

// What a statement's executors are built from: the client and the request,
// and for the statements that leave rows or messages there, the
// intermediate results.
enum class executor_inputs : std::uint8_t
{
    client_and_request,
    with_results,
};

template <statement_kind Kind, executor_inputs Inputs, typename Request, typename... Executors>
struct statement_steps
{
    static constexpr statement_kind kind = Kind;
    static constexpr executor_inputs inputs = Inputs;
    using request = Request;
    using executors = step_list<Executors...>;
    using steps = step_list<Request, Executors...>;
};

template <typename Statement> struct steps_of;

// clang-format off
template <> struct steps_of<ast::parsed_alter_table> : statement_steps<statement_kind::alter_table, executor_inputs::with_results, alter_request, execute_alter> {};
template <> struct steps_of<ast::parsed_alter_user> : statement_steps<statement_kind::alter_user, executor_inputs::with_results, alter_user_request, execute_alter_user> {};
template <> struct steps_of<ast::parsed_analyze> : statement_steps<statement_kind::analyze, executor_inputs::with_results, analyze_request, execute_analyze> {};
template <> struct steps_of<ast::parsed_attach_tags> : statement_steps<statement_kind::attach_tags, executor_inputs::client_and_request, attach_tags_request, execute_attach_tags> {};
template <> struct steps_of<ast::parsed_copy_select> : statement_steps<statement_kind::copy_select, executor_inputs::with_results, copy_select_request, execute_copy_select> {};
template <> struct steps_of<ast::parsed_create_aggregated_table> : statement_steps<statement_kind::create_aggregated_table, executor_inputs::client_and_request, create_aggregated_table_request, execute_create_aggregated_table> {};
template <> struct steps_of<ast::parsed_create_user> : statement_steps<statement_kind::create_user, executor_inputs::with_results, create_user_request, execute_create_user> {};
template <> struct steps_of<ast::parsed_delete> : statement_steps<statement_kind::delete_rows, executor_inputs::with_results, delete_request, execute_delete> {};
template <> struct steps_of<ast::parsed_detach_tags> : statement_steps<statement_kind::detach_tags, executor_inputs::client_and_request, detach_tags_request, execute_detach_tags> {};
template <> struct steps_of<ast::parsed_drop_table> : statement_steps<statement_kind::drop_table, executor_inputs::with_results, drop_request, execute_drop> {};
template <> struct steps_of<ast::parsed_drop_user> : statement_steps<statement_kind::drop_user, executor_inputs::with_results, drop_user_request, execute_drop_user> {};
template <> struct steps_of<ast::parsed_drop_user_properties> : statement_steps<statement_kind::drop_user_properties, executor_inputs::client_and_request, drop_user_properties_request, execute_drop_user_properties> {};
template <> struct steps_of<ast::parsed_get_tags> : statement_steps<statement_kind::get_tags, executor_inputs::with_results, get_tags_request, execute_get_tags> {};
template <> struct steps_of<ast::parsed_grant> : statement_steps<statement_kind::grant, executor_inputs::with_results, grant_request, execute_grant> {};
template <> struct steps_of<ast::parsed_import_table> : statement_steps<statement_kind::import, executor_inputs::with_results, import_request, execute_import> {};
// ORDERBOOK and SLIPPAGE have no code of their own: nothing is prepared for them.
template <> struct steps_of<ast::parsed_orderbook> : statement_steps<statement_kind::none, executor_inputs::with_results, orderbook_request, execute_orderbook> {};
template <> struct steps_of<ast::parsed_slippage> : statement_steps<statement_kind::none, executor_inputs::with_results, slippage_request, execute_slippage> {};
template <> struct steps_of<ast::parsed_nuke> : statement_steps<statement_kind::nuke, executor_inputs::client_and_request, nuke_request, execute_nuke> {};
template <> struct steps_of<ast::parsed_put> : statement_steps<statement_kind::put, executor_inputs::client_and_request, put_request, execute_put> {};
template <> struct steps_of<ast::parsed_reload_user_config> : statement_steps<statement_kind::reload_user_config, executor_inputs::client_and_request, reload_user_config_request, execute_reload_user_config> {};
template <> struct steps_of<ast::parsed_repair_table> : statement_steps<statement_kind::repair_table, executor_inputs::with_results, repair_request, execute_repair> {};
template <> struct steps_of<ast::parsed_revoke> : statement_steps<statement_kind::revoke, executor_inputs::with_results, revoke_request, execute_revoke> {};
template <> struct steps_of<ast::parsed_select> : statement_steps<statement_kind::select, executor_inputs::with_results, select_request, resolve_lookback, execute_select> {};
template <> struct steps_of<ast::parsed_set_user_properties> : statement_steps<statement_kind::set_user_properties, executor_inputs::client_and_request, set_user_properties_request, execute_set_user_properties> {};
template <> struct steps_of<ast::parsed_show_disk_usage> : statement_steps<statement_kind::show_disk_usage, executor_inputs::with_results, show_disk_usage_request, execute_show_disk_usage> {};
template <> struct steps_of<ast::parsed_show_grants> : statement_steps<statement_kind::show_grants, executor_inputs::with_results, show_grants_request, execute_show_grants> {};
template <> struct steps_of<ast::parsed_show_table> : statement_steps<statement_kind::show_table, executor_inputs::with_results, show_table_request, execute_show_table> {};
template <> struct steps_of<ast::parsed_show_tables> : statement_steps<statement_kind::show_tables, executor_inputs::with_results, show_tables_request, execute_show_tables> {};
template <> struct steps_of<ast::parsed_show_user_properties> : statement_steps<statement_kind::show_user_properties, executor_inputs::with_results, show_user_properties_request, execute_show_user_properties> {};
template <> struct steps_of<ast::parsed_show_users> : statement_steps<statement_kind::show_users, executor_inputs::with_results, show_users_request, execute_show_users> {};
template <> struct steps_of<ast::parsed_trim> : statement_steps<statement_kind::trim_table, executor_inputs::with_results, trim_request, execute_trim> {};
template <> struct steps_of<ast::parsed_update> : statement_steps<statement_kind::update, executor_inputs::with_results, update_request, execute_update> {};

// The two forms of INSERT and of CREATE TABLE, told apart by their SELECT.
struct insert_values_steps : statement_steps<statement_kind::insert, executor_inputs::with_results, insert_request, execute_insert> {};
struct insert_select_steps : statement_steps<statement_kind::insert, executor_inputs::with_results, insert_select_request, execute_select, execute_insert_from_results> {};
struct create_plain_steps : statement_steps<statement_kind::create_table, executor_inputs::with_results, create_request, execute_create> {};
struct create_select_steps : statement_steps<statement_kind::create_table, executor_inputs::with_results, create_select_request, execute_select_schema, execute_create> {};
// clang-format on

// Whether the statement's request and executors are all built.
template <typename Statement> constexpr bool can_execute(const Statement &) noexcept
{
    return steps_of<Statement>::steps::built;
}

constexpr bool can_execute(const ast::parsed_insert_table & statement) noexcept
{
    return statement.select ? insert_select_steps::steps::built : insert_values_steps::steps::built;
}

constexpr bool can_execute(const ast::parsed_create_table & statement) noexcept
{
    return statement.select ? create_select_steps::steps::built : create_plain_steps::steps::built;
}

// A FIND request is only prepared.
constexpr bool can_execute(const find_request &) noexcept
{
    return true;
}

} // namespace yvo::query
