#pragma once

// Hidden columns for aggregations over computed values: avg(a * b) cannot be
// grouped from a result column, so a * b is evaluated over every table's
// rows first and stored as a hidden column "..groupby{position}-{ordinal}",
// and the select item (and a HAVING condition evaluated on the client that
// holds the same expression) then reads that column instead.

#include "query_results/group_by/grouping_statement.hpp"

#include <yvo/error.h>

#include <string>

namespace yvo::query {

// The name of the ordinal-th computed value (from 1) of the select item at
// `position`.
std::string hidden_group_by_column(std::uint64_t position, std::uint64_t ordinal);

// Rewrites the select list, the HAVING condition and the result columns
// (a hidden column already present is kept). 0, or the first failure of an
// evaluation, with the rewrites made before it kept. A select item's
// expression tree is copied where it changes, never rewritten under another
// holder of the same nodes.
yvo_error_t synthesize_arbitrary_expressions_columns(grouping_statement & statement,
                                                     const grouping_services & services);

} // namespace yvo::query
