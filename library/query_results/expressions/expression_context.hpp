#pragma once

// What the expression executor reads of a statement: its tables, the result
// columns the nodes returned, the grouping facts that shape an empty column,
// and the values that only the caller can reach (columns built from raw rows,
// a table's timestamp axis, the library's and the server's version texts,
// LOOKUPs). The caller builds it once per statement and keeps everything it
// points at alive while expressions are evaluated.

#include "language/parse/expression.hpp"
#include "query_results/expressions/table_column_result.hpp"
#include "query_results/finalize/result_columns.hpp"
#include "query_results/group_by/group_clause.hpp"
#include "records/entries/alias.hpp"
#include "records/tables/column_type.hpp"
#include "records/tables/result_column_storage.hpp"
#include "time/interval.hpp"
#include "time/timespec.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::query {

class shared_quantiles;

// One table of the statement, in the statement's table order (by name).
struct expression_table
{
    // The table's own name: what columns are qualified with.
    alias<std::string> key;
    // How the statement names it (its AS name, else its name).
    alias<std::string> name;
    // Entered the statement only for a LOOKUP function: never evaluated.
    bool lookup_only = false;
};

enum class version_column : std::uint8_t
{
    api,
    server,
};

struct expression_context
{
    using timestamps = yvo::detail::result_column_storage<yvo::timespec>::timestamps_type;

    std::vector<expression_table> tables;
    const result_column_map * native_columns = nullptr;
    std::span<const yvo::time::interval> time_ranges;
    const group_clause * group_by = nullptr;
    bool group_by_timestamp = false;
    bool aggregated = false;
    // An ASOF JOIN is in effect (is_asof_join of the statement's join).
    bool asof_join = false;

    // The type of a column of the table at `table_index` in `tables`, when
    // the table has a column of that name.
    std::function<std::optional<kernel::column_type>(std::size_t table_index, std::string_view column)>
        column_type;
    // The column of a qualified identifier built from its table's raw rows;
    // empty when the table has no raw rows or no such column.
    std::function<std::shared_ptr<timestamped_column>(const identifier &)> raw_column;
    // The timestamp axis of a table: its raw rows' times, else the merged
    // times of its result columns; absent when it has neither.
    std::function<std::optional<timestamps>(const alias<std::string> &)> table_timestamps;
    // The text of a version column; absent for no value.
    std::function<std::optional<std::string>(version_column)> version_text;
    // A LOOKUP over the evaluated keys, one result per key entry in order;
    // unset while LOOKUPs are not available (then they are not implemented).
    std::function<table_column_results(const unary_operation<expression, lookup> &,
                                       table_column_results keys)>
        lookup;
    // Where evaluation leaves the messages of the query's error trace (a
    // refused LEAD or LAG default); none: the messages are dropped.
    std::vector<std::string> * messages = nullptr;
    // The quantiles the statement's items take of one aggregation at
    // several levels; none: each quantile is computed alone.
    shared_quantiles * quantiles = nullptr;
};

} // namespace yvo::query
