#pragma once

// The preparation passes that are not built yet. A pipeline that holds one
// of them answers yvo_e_not_implemented before it runs anything; building a
// pass is removing its line here and including its own header in
// prepare_prerequest.cpp.

#include "query/prepare/pipeline.hpp"

namespace yvo::query {

// Tables and entries.
using find_from = pending_pass<"find_from">;
using find_as_tables = pending_pass<"find_as_tables">;
using process_find_request = pending_pass<"process_find_request">;

// Conditions and ranges.
using find_where_conditions = pending_pass<"find_where_conditions">;

// The SELECT list and its clauses.
using fetch_timestamps = pending_pass<"fetch_timestamps">;
using fetch_tables_range = pending_pass<"fetch_tables_range">;
using set_pivot = pending_pass<"set_pivot">;

// Statement checks and fixed result columns.
using validate_where_duplicate = pending_pass<"validate_where_duplicate">;
using validate_update = pending_pass<"validate_update">;
using validate_tags = pending_pass<"validate_tags">;
using validate_window = pending_pass<"validate_window">;
using validate_create_aggregated_table = pending_pass<"validate_create_aggregated_table">;
using set_get_tags_entries = pending_pass<"set_get_tags_entries">;
using add_analyze_columns = pending_pass<"add_analyze_columns">;
using add_trim_columns = pending_pass<"add_trim_columns">;
using add_repair_columns = pending_pass<"add_repair_columns">;
using show_disk_usage = pending_pass<"show_disk_usage">;
using set_show_grants_entries = pending_pass<"set_show_grants_entries">;
using set_show_table = pending_pass<"set_show_table">;
using show_tables = pending_pass<"show_tables">;
using set_show_user_properties = pending_pass<"set_show_user_properties">;
using set_show_users = pending_pass<"set_show_users">;

} // namespace yvo::query
