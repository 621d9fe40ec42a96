#pragma once

// The GROUP BY stage of a SELECT's finalization on the client: every table's
// rows (and then the merged result's) are folded into groups by time bucket
// and key, the groups of all tables are filed together, and the result
// columns are replaced by the grouped columns that the extraction builds.

#include "query_results/group_by/grouping_statement.hpp"

#include <yvo/error.h>

namespace yvo::query {

// 0 when the stage ran or had nothing to do; else the first failure of an
// evaluation or of the extraction, with the result columns as that step left
// them. Exceptions are not caught: std::runtime_error for a duration with
// both date and time parts, api_exception(yvo_e_invalid_query) for a group
// key that cannot be encoded (an array key column, more than 255 key
// columns, a key over UINT32_MAX bytes).
yvo_error_t finalize_results_group_by(grouping_statement & statement, const grouping_services & services);

} // namespace yvo::query
