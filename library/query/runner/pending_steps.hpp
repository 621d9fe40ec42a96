#pragma once

// The typed requests and executors that are not built yet. A statement whose
// request or executors are pending is refused by the runner before it
// prepares anything (can_execute), so it sends nothing. Building one is
// removing its line here and including its own header in
// statement_steps.hpp.

#include "query/prepare/pipeline.hpp"

#include <yvo/error.h>

namespace yvo::query {

template <pass_name Name> struct pending_request
{
    template <typename... Args> yvo_error_t initialize(Args &&...) noexcept { return yvo_e_not_implemented; }
};

template <pass_name Name> struct pending_executor
{
    template <typename... Args> explicit pending_executor(Args &&...) noexcept {}
    yvo_error_t execute() const noexcept { return yvo_e_not_implemented; }
};

template <typename T> inline constexpr bool is_pending_step_v = false;
template <pass_name Name> inline constexpr bool is_pending_step_v<pending_request<Name>> = true;
template <pass_name Name> inline constexpr bool is_pending_step_v<pending_executor<Name>> = true;

// Requests of the maintenance, definition, user, grant, tag and SHOW
// statements, and of IMPORT (which reads through the import readers).
using drop_request = pending_request<"drop_request">;
using delete_request = pending_request<"delete_request">;
using update_request = pending_request<"update_request">;
using nuke_request = pending_request<"nuke_request">;
using analyze_request = pending_request<"analyze_request">;
using trim_request = pending_request<"trim_request">;
using repair_request = pending_request<"repair_request">;
using create_request = pending_request<"create_request">;
using create_select_request = pending_request<"create_select_request">;
using alter_request = pending_request<"alter_request">;
using create_aggregated_table_request = pending_request<"create_aggregated_table_request">;
using grant_request = pending_request<"grant_request">;
using revoke_request = pending_request<"revoke_request">;
using show_grants_request = pending_request<"show_grants_request">;
using show_disk_usage_request = pending_request<"show_disk_usage_request">;
using show_tables_request = pending_request<"show_tables_request">;
using show_table_request = pending_request<"show_table_request">;
using reload_user_config_request = pending_request<"reload_user_config_request">;
using attach_tags_request = pending_request<"attach_tags_request">;
using detach_tags_request = pending_request<"detach_tags_request">;
using get_tags_request = pending_request<"get_tags_request">;
using create_user_request = pending_request<"create_user_request">;
using drop_user_request = pending_request<"drop_user_request">;
using alter_user_request = pending_request<"alter_user_request">;
using show_users_request = pending_request<"show_users_request">;
using set_user_properties_request = pending_request<"set_user_properties_request">;
using drop_user_properties_request = pending_request<"drop_user_properties_request">;
using show_user_properties_request = pending_request<"show_user_properties_request">;

// Executors.
using resolve_lookback = pending_executor<"resolve_lookback">;
using execute_select = pending_executor<"execute_select">;
using execute_insert_from_results = pending_executor<"execute_insert_from_results">;
using execute_select_schema = pending_executor<"execute_select_schema">;
using execute_create = pending_executor<"execute_create">;
using execute_create_aggregated_table = pending_executor<"execute_create_aggregated_table">;
using execute_alter = pending_executor<"execute_alter">;
using execute_drop = pending_executor<"execute_drop">;
using execute_delete = pending_executor<"execute_delete">;
using execute_update = pending_executor<"execute_update">;
using execute_nuke = pending_executor<"execute_nuke">;
using execute_analyze = pending_executor<"execute_analyze">;
using execute_trim = pending_executor<"execute_trim">;
using execute_repair = pending_executor<"execute_repair">;
using execute_grant = pending_executor<"execute_grant">;
using execute_revoke = pending_executor<"execute_revoke">;
using execute_show_grants = pending_executor<"execute_show_grants">;
using execute_show_disk_usage = pending_executor<"execute_show_disk_usage">;
using execute_show_tables = pending_executor<"execute_show_tables">;
using execute_show_table = pending_executor<"execute_show_table">;
using execute_reload_user_config = pending_executor<"execute_reload_user_config">;
using execute_attach_tags = pending_executor<"execute_attach_tags">;
using execute_detach_tags = pending_executor<"execute_detach_tags">;
using execute_get_tags = pending_executor<"execute_get_tags">;
using execute_create_user = pending_executor<"execute_create_user">;
using execute_drop_user = pending_executor<"execute_drop_user">;
using execute_alter_user = pending_executor<"execute_alter_user">;
using execute_show_users = pending_executor<"execute_show_users">;
using execute_set_user_properties = pending_executor<"execute_set_user_properties">;
using execute_drop_user_properties = pending_executor<"execute_drop_user_properties">;
using execute_show_user_properties = pending_executor<"execute_show_user_properties">;

} // namespace yvo::query
