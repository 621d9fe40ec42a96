#pragma once

// A PIVOT grouped by key columns (GROUP BY a column, with or without a time
// bucket) keeps the statement's groups: the key columns are not pivoted, the
// rows of each pivot value are grouped by their own key cells, and the
// output has one row per group (and bucket), each key a column of its own.
// Grouped by time alone, the pivot lays its values on one timeline instead.

#include "query/statement/intermediate_results.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::query::pivoting {

// The names of the key columns `table` is grouped on, the pivot column left
// out, in the clause's order.
std::vector<std::string> group_key_names(const intermediate_results & results, std::string_view table);

// Whether the client GROUP BY that follows the pivot groups by key columns.
bool pivot_groups_by_keys(const intermediate_results & results);

// Whether a select item is a key column as it is: a bare column that one of
// the tables is grouped on, shown as the group's key.
bool shows_group_key(const intermediate_results & results, const expression & item);

// How the client GROUP BY groups the rows of one pivot value, its columns
// `set` stored as "<text>.<column>": its own items (`positions`), its key
// columns, and the kept items that show each key.
pivoted_value_grouping describe_value_grouping(const intermediate_results & results, const std::string & text,
                                               const std::map<std::string, timestamped_column> & set,
                                               std::span<const std::uint64_t> positions);

} // namespace yvo::query::pivoting
