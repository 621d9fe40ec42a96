#pragma once

// The window aggregation kernel: for every row of one partition, the
// aggregate of the partition's rows whose timestamps lie in that row's frame,
// appended at the row's own timestamp. One frame loop serves every
// aggregator and storage; what differs is the fold of a frame's rows
// (window_fold.hpp, and row_fold.hpp behind it, whose table sends every pair
// that an aggregator does not take to the one refusing fold).

#include "query_results/columns/timestamped_column.hpp"
#include "query_results/window/window_fold.hpp"
#include "query_results/window/window_frame.hpp"
#include "util/function_ref.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <memory>
#include <span>

namespace yvo::query {

namespace detail {

// The kind the array accumulation folds values as: strings into arrays of
// strings; everything else into arrays of its own storage.
inline yvo_query_result_value_type_t window_fold_kind(const timestamped_column & out) noexcept
{
    return out.value_type == yvo_query_result_array_string ? yvo_query_result_string : yvo_query_result_none;
}

// The stamps' order (seconds, then nanoseconds), spelt out so that the
// searches compare in line.
inline bool earlier(const yvo::timespec & a, const yvo::timespec & b) noexcept
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace detail

// The first row of the ascending stamps `ts` for which `before` is false
// (`before` holds for a leading run of rows only), found from `hint`, the
// answer for a neighbouring bound: a bound that moved forward by a few rows
// costs those rows, and any other falls back to a binary search of the side
// the answer lies on. So frames that advance with the rows, as offsets from
// the row's own stamp do, cost no search over the partition.
template <typename Before>
std::size_t partition_point_from(std::span<const yvo::timespec> ts, std::size_t hint, Before before)
{
    constexpr std::size_t linear_steps = 8;
    if (hint > 0 && !before(ts[hint - 1]))
        return static_cast<std::size_t>(std::partition_point(ts.begin(), ts.begin() + hint - 1, before) -
                                        ts.begin());
    std::size_t i = hint;
    for (const std::size_t stop = std::min(ts.size(), hint + linear_steps); i < stop; ++i) {
        if (!before(ts[i])) return i;
    }
    return static_cast<std::size_t>(std::partition_point(ts.begin() + i, ts.end(), before) - ts.begin());
}

// Appends one point per row to `out`, in row order, the fold of its frame's
// rows [from, to) of `ts` by `fold`. The timestamps must not descend (debug
// builds check it). Rows whose frames are equal share one fold; an empty
// frame gives the empty result and leaves the last fold in place for the
// rows after it. What emplacing throws (an aggregate that cannot finish as
// the column's aggregation) passes through, the points appended before it
// kept. The frame walk is one function for every aggregator and storage.
void fold_window_frames(timestamped_column & out, std::span<const yvo::timespec> ts, const range_clause & clause,
                        function_ref<aggregation::partial_result(std::size_t from, std::size_t to)> fold);

// The frames of one partition's rows folded by the aggregator.
template <typename T>
void apply_window_function_aggregation(std::shared_ptr<timestamped_column> & out,
                                       const aggregation::aggregator_variant & aggregator,
                                       std::span<const yvo::timespec> ts, std::span<const T> values,
                                       const range_clause & clause)
{
    assert(ts.size() == values.size());
    const auto fold_kind = detail::window_fold_kind(*out);
    fold_window_frames(*out, ts, clause, [&](std::size_t from, std::size_t to) {
        return window_fold::fold_frame(aggregator, ts.subspan(from, to - from), values.subspan(from, to - from),
                                       fold_kind);
    });
}

} // namespace yvo::query
