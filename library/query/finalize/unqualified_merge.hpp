#pragma once

// The columns of an ASOF JOIN that the select list names without a table:
// when several joined tables have a column of that name, their rows become
// one column of "$multitables" in time order, as if the tables were one time
// series. The select list is rewritten to read the merged column.

#include "query/statement/intermediate_results.hpp"

#include <boost/unordered/unordered_flat_map.hpp>
#include <tl/expected.hpp>
#include <yvo/error.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace yvo::query {

// One pair per table in which an unqualified reference was found: the
// result column's key (qualified with the table) and the column.
using merge_pairs = std::vector<std::pair<native_function, std::shared_ptr<timestamped_column>>>;
// Per select-list position, per column name, its pairs.
using merge_groups = std::vector<boost::unordered_flat_map<std::string, merge_pairs>>;

// The groups of every position, sized by the largest output position + 1;
// items without a position take part in none. A name whose columns have
// different value kinds fails with yvo_e_invalid_query and the message "ASOF
// JOIN with unqualified columns does not work with columns of different
// types (see '{}')." appended to the results' errors.
tl::expected<merge_groups, yvo_error_t> get_columns_to_merge(intermediate_results & results);

// Merges every group of two or more columns: the first item at the group's
// position reads "$multitables" for the group's columns and the later items
// at that position are removed; the sources leave the result columns and
// the merged column, every source's rows in time order (earlier tables
// first on equal times), takes their place. 0, or the code of
// get_columns_to_merge with nothing changed.
yvo_error_t merge_unqualified_columns(intermediate_results & results);

namespace detail {

// The select-list rewrite for one group at `position`.
void merge_unqualified_col_client_functions(std::list<client_function> & select_list, std::uint64_t position,
                                            const merge_pairs & group);
// The column replacement for one group.
void merge_unqualified_col_raw_data(result_column_map & columns, const merge_pairs & group);

} // namespace detail

} // namespace yvo::query
