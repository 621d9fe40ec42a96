#pragma once

// The columns one grouping reads, side by side: for each, where its value
// goes, the aggregation to apply, the column and cursors over its rows. Index
// i of every list describes the same column. The record owns only its lists;
// the columns belong to the statement's results and must not change while a
// record over them lives.

#include "language/parse/expression.hpp"
#include "query_results/columns/timeline_layout.hpp"
#include "query_results/group_by/column_cursor.hpp"
#include "records/aggregation/aggregation_type.hpp"

#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <vector>

namespace yvo::query {

struct column_iterators
{
    template <typename T> using list = std::vector<T, tbb::scalable_allocator<T>>;

    // A value column's select-list position; a key column's index in the
    // GROUP BY clause.
    list<std::uint64_t> positions;
    // 21 (none) for key columns and plain column references.
    list<aggregation_type> aggregations;
    // The key under which the column was found among the result columns:
    // its identifier names the column when the groups are merged.
    list<native_function> functions;
    list<const timestamped_column *> columns;
    list<column_cursor> begins;
    list<column_cursor> ends;
    // The timeline a column stands laid out on (timeline_layout.hpp), whose
    // cursors walk only its own rows; null for a column read as it is.
    list<const timeline *> layouts;
    // For a column with a layout that only the position-paired statistics
    // (covariance, correlation, slope) gather, beside partners on the same
    // times: true, and the pass may read its layout cut short (group_columns).
    list<bool> paired_on_own_times;

    std::size_t size() const noexcept { return positions.size(); }
    bool empty() const noexcept { return positions.empty(); }

    void reserve(std::size_t n)
    {
        positions.reserve(n);
        aggregations.reserve(n);
        functions.reserve(n);
        columns.reserve(n);
        begins.reserve(n);
        ends.reserve(n);
        layouts.reserve(n);
        paired_on_own_times.reserve(n);
    }

    // Cursors at the column's first row and past its last.
    void add(std::uint64_t position, aggregation_type aggregation, const native_function & function,
             const timestamped_column & column, const timeline * layout = nullptr, bool paired = false)
    {
        positions.push_back(position);
        aggregations.push_back(aggregation);
        functions.push_back(function);
        columns.push_back(&column);
        begins.push_back(cbegin_result_column(column.storage));
        ends.push_back(cend_result_column(column.storage));
        layouts.push_back(layout);
        paired_on_own_times.push_back(layout != nullptr && paired);
    }
    // A column known by no key.
    void add(std::uint64_t position, aggregation_type aggregation, const timestamped_column & column)
    {
        add(position, aggregation, native_function{}, column);
    }
};

} // namespace yvo::query
