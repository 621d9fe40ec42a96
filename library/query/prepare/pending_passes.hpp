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
using register_target_table = pending_pass<"register_target_table">;
using check_import_push_mode = pending_pass<"check_import_push_mode">;
using load_and_validate_import_file = pending_pass<"load_and_validate_import_file">;

// Conditions and ranges.
using find_where_conditions = pending_pass<"find_where_conditions">;

// Statement checks and fixed result columns.
using validate_insert = pending_pass<"validate_insert">;
using validate_copy_select = pending_pass<"validate_copy_select">;

} // namespace yvo::query
