#pragma once

// Result columns from the raw rows the nodes returned for a SELECT: one
// column per column reference of a table, points in chunk order, then row
// order (nothing sorts them).

#include "language/parse/identifier.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query_results/columns/timestamped_column.hpp"
#include "query_results/expressions/expression_context.hpp"

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace yvo::query {

// The column of `id` in its qualifier's table, built from the table's raw
// rows; empty when the table has no raw rows or no such column (the JSON path
// is not applied here). A chunk that carries no data for the column, data of
// another kind or fewer values than rows gives its rows the column's NULL
// (one shared empty buffer per chunk for blobs, strings and row identifiers).
std::shared_ptr<timestamped_column> construct_timestamped_column(const intermediate_results & results,
                                                                 const identifier & id);

// The keys of the result columns of each table, by the name that qualifies
// them, in the order of the map they come from: a statement over many tables
// asks for each table's columns, and looking through every table's columns
// each time would cost tables x columns. Made on first use, and again when
// the map has grown or shrunk since; a key whose column has gone is skipped
// where it is looked up.
class columns_by_table
{
  public:
    const std::vector<native_function> * columns_of(const result_column_map & columns,
                                                    const std::string & table);

  private:
    boost::unordered_flat_map<std::string, std::vector<native_function>> keys_;
    std::size_t indexed_ = 0;
    bool made_ = false;
};

// The timestamp axis of a table: its raw rows' times (present, maybe empty,
// when it has raw rows), else the merged times of its result columns;
// absent when it has neither. `index` finds the table's result columns.
std::optional<expression_context::timestamps> table_timestamps(const intermediate_results & results,
                                                               const alias<std::string> & table,
                                                               columns_by_table & index);
// The same over `columns` and `pivoted`, which a stage holds in place of
// the results' own while it runs (the client's grouping moves them out).
std::optional<expression_context::timestamps>
table_timestamps(const intermediate_results & results, const result_column_map & columns,
                 const sparse_columns & pivoted, const alias<std::string> & table, columns_by_table & index);

// Builds the plain column of every function the tables request that has no
// result column yet, then drops the raw rows: later calls build nothing and
// leave what stages made since untouched.
void construct_timestamped_columns(intermediate_results & results);

} // namespace yvo::query
