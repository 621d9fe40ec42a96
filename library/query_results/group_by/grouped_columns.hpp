#pragma once

// The columns one grouping reads, found among the statement's result
// columns: the value columns that the select list aggregates or selects, and
// the key columns that the GROUP BY clause names.

#include "query_results/group_by/column_iterators.hpp"
#include "query_results/group_by/grouped_results.hpp"
#include "query_results/group_by/grouping_statement.hpp"
#include "records/entries/alias.hpp"

#include <string>

namespace yvo::query {

// Every distinct column (with its aggregation) of the select list, once, at
// the position of the first item that reads it. The two-column aggregations
// gather both of their column operands (array_accum). Special columns
// without aggregation are left out. An aggregation whose column was not
// computed by the nodes is read from the plain column. An empty `table` name
// restricts nothing: unqualified columns are sought in every table, in
// alias-name order, then in "$multitables". Columns that are not found are
// left out.
column_iterators get_all_column_iterators(const grouping_statement & statement,
                                          const alias<std::string> & table);

// Whether the select list reads a column at all (of a table, or a special
// one): a statement of literals alone has no result column over any row.
bool reads_columns(const grouping_statement & statement);

// The one group of an aggregation without GROUP BY over no row at all: each
// aggregation of the select list (as get_all_column_iterators finds them)
// gets the empty aggregate there, a count 0 and NULL for the others, as the
// nodes answer it for shards whose rows the conditions all drop. Under
// "$multitables", as the groups of several tables meet.
void declare_the_group_over_no_row(const grouping_statement & statement, grouped_raw_results & grouped);

// The groups of several tables merged: each aggregation of the select list
// that no table filed (its column has no row in any table read) gets the
// empty aggregate in one group, and with it a column laid on every group, a
// count 0 and NULL for the others, as the nodes answer it.
void declare_unfiled_aggregations(const grouping_statement & statement, grouped_raw_results & grouped);

// The GROUP BY key columns of `table` (of every table for an empty name), in
// the clause's order; a key column is sought under its table, then under
// "$multitables", and left out when found under neither.
column_iterators get_group_column_iterators(const grouping_statement & statement,
                                            const alias<std::string> & table);

} // namespace yvo::query
