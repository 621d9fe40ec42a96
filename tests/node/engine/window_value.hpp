#pragma once

// The value of one column of an aggregated table over the rows of one
// window, as a cluster computes it. A cluster folds the rows each insertion
// brings to a window (a run) into a partial aggregate, merges it into what
// the window kept from earlier insertions, and finishes the merged aggregate
// into the column's type; this is the same fold written as plain loops over
// the runs, apart from the library's kernels:
// - a plain column (no aggregation) takes its value from the first row of
//   the window's first run, and every later run must begin with the same
//   value (a NULL double never matches);
// - first and last pick the earliest and the latest non-NULL row (ties: the
//   earlier row for first, the later for last); min, max and their absolute
//   forms the first row that beats all before it;
// - sums, products and power sums are taken per run, then added (or
//   multiplied) run by run; int64 sums wrap, while sums of squares and of
//   magnitudes, products, spreads and absolute changes saturate, and an
//   int64 mean divides the wrapped sum, truncating toward zero;
// - the absolute changes and the adjacent counts join two runs at the seam
//   between the last value of the earlier one and the first of the later;
// - distinct counts and medians count every value; a median is the middle
//   value, or the mean of the two middle ones.
// NULL values never count. A window without a non-NULL value gives NULL, but
// a count, a distinct count and an adjacent count give 0.
// What a cluster refuses (its insertion fails with a kernel error: a sum of
// texts, a plain column whose value changes within one window, a result
// that the column's type cannot hold) and what the node does not model
// (approximate medians, arrays, row numbers) throw `unmodelled_request`.

#include "node/engine/partial_aggregate.hpp"
#include "node/stores/push_store.hpp"

#include "records/aggregation/aggregation_type.hpp"
#include "records/tables/column_type.hpp"
#include "time/timespec.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace yvo::test_node {

// A source value as a cluster's columns hold it: a NULL is the null value of
// its kind (a NaN double, INT64_MIN, the null timestamp, no bytes). Symbols
// are their int64 codes.
using window_cell = std::variant<double, std::int64_t, yvo::timespec, std::string>;

// One row pushed into an aggregated table: its time (nanoseconds since the
// epoch) and a cell per source column, in the table's column order.
struct window_row
{
    std::int64_t time_ns = 0;
    std::vector<window_cell> cells;
};

// The rows one insertion brought to one window, in time order.
using window_run = std::span<const window_row>;

// A column of an aggregated table: the aggregation that fills it, from which
// source column (an index into a row's cells, whose values are of `kind`).
struct window_column
{
    std::string name;
    kernel::column_type result = kernel::column_type::double_;
    aggregation_type aggregation = aggregation_type::none;
    std::size_t source = 0;
    value_kind kind = value_kind::doubles;
};

struct window_value
{
    // monostate: NULL.
    assigned_value value;
    // Nothing was aggregated at all (a first or a last over NULL values
    // only), as opposed to a NULL result.
    bool empty = false;
};

// The column's value over the runs of one window, the earliest run first;
// no run is empty.
window_value column_value(const window_column & column, std::span<const window_run> runs);

} // namespace yvo::test_node
