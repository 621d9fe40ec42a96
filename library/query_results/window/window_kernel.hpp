#pragma once

// The window aggregation kernel: for every row of one partition, the
// aggregate of the partition's rows whose timestamps lie in that row's frame,
// appended at the row's own timestamp. One frame loop serves every
// aggregator and storage; what differs is the fold of a frame's rows: the
// frame's aggregate carried over from the previous frame (window_slide.hpp)
// for the aggregators that slide, else row_fold.hpp's fold of the frame,
// whose table sends every pair that an aggregator does not take to the one
// refusing fold.

#include "query_results/columns/row_fold.hpp"
#include "query_results/columns/timestamped_column.hpp"
#include "query_results/window/window_frame.hpp"
#include "query_results/window/window_slide.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>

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
// rows [from, to) of `ts` by fold(from, to). The timestamps must not descend
// (debug builds check it). Rows whose frames are equal share one fold; an
// empty frame gives the empty result and leaves the last fold in place for
// the rows after it. What emplacing throws (an aggregate that cannot finish
// as the column's aggregation) passes through, the points appended before
// it kept.
template <typename Fold>
void fold_window_frames(timestamped_column & out, std::span<const yvo::timespec> ts,
                        const range_clause & clause, Fold fold)
{
    assert(std::is_sorted(ts.begin(), ts.end()));
    const aggregation::partial_result empty;
    aggregation::partial_result running;
    // No frame folded yet: every frame, even [null, null], is folded first.
    std::optional<window_frame> previous;
    // The previous frame's run of rows, where the next one's search starts.
    std::size_t from = 0;
    std::size_t to = 0;
    const frame_resolver frame_of(clause);
    for (std::size_t i = 0; i < ts.size(); ++i) {
        const window_frame frame = frame_of(ts[i]);
        if (frame.empty()) {
            out.emplace_aggregation(empty, ts[i], 1, timestamped_column::emplace_style::append);
            continue;
        }
        if (!previous || *previous != frame) {
            // The stamps ascend, so the frame's rows are one run: the first
            // row not before the start up to the first row after the end.
            from = partition_point_from(
                ts, from, [&](const yvo::timespec & t) { return detail::earlier(t, frame.lower); });
            to = partition_point_from(ts, std::max(from, to), [&](const yvo::timespec & t) {
                return !detail::earlier(frame.upper, t);
            });
            running = fold(from, to);
            previous = frame;
        }
        out.emplace_aggregation(running, ts[i], 1, timestamped_column::emplace_style::append);
    }
}

// The frames of one partition's rows folded by the aggregator: slid from
// frame to frame where the aggregator slides over the storage, else each
// frame folded anew. The frame walk is compiled once per storage for every
// aggregator that does not slide (their frames fold through the column fold
// compiled once per storage), and once more for each sliding one.
template <typename T>
void apply_window_function_aggregation(std::shared_ptr<timestamped_column> & out,
                                       const aggregation::aggregator_variant & aggregator,
                                       std::span<const yvo::timespec> ts, std::span<const T> values,
                                       const range_clause & clause)
{
    assert(ts.size() == values.size());
    const auto fold_kind = detail::window_fold_kind(*out);
    const auto any_fold = [&](std::size_t from, std::size_t to) {
        return row_fold::fold_rows_by(
            aggregator, row_fold::fold_rows<T>{ts.subspan(from, to - from), values.subspan(from, to - from)},
            fold_kind);
    };
    std::visit(
        [&](const auto & chosen) {
            using X = std::remove_cvref_t<decltype(chosen)>;
            if constexpr (window_slide::slides<X, T>) {
                window_slide::sliding_fold<window_slide::state_of<X, T>> slide{ts, values};
                fold_window_frames(*out, ts, clause,
                                   [&](std::size_t from, std::size_t to) { return slide(from, to); });
            } else {
                fold_window_frames(*out, ts, clause, any_fold);
            }
        },
        aggregator);
}

} // namespace yvo::query
