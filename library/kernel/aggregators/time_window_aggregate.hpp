#pragma once

// The time-window kernel: folds a column range into windows of a fixed size
// that start on a hop grid anchored at the epoch, merges them with the open
// windows held in the window map, appends every window it passes to the
// result series (in start order, each once) and keeps the windows that start
// at or after the open limit in the map for later calls.
//
// Rows before a window's start belong to no window (with a hop larger than
// the window, the gaps between windows), every step moves the window start
// forward, month and year hops step by the calendar, the grid runs on below
// 1970, and a window or hop whose length is not positive is refused before
// anything changes.

#include "errors/kernel_error.hpp"
#include "kernel/aggregators/bucket_statistic.hpp"
#include "kernel/aggregators/window_map.hpp"
#include "kernel/aggregators/window_time.hpp"
#include "kernel/objects/finalize_aggregation.hpp"
#include "time/gregorian_iterator.hpp"
#include "time/rounding.hpp"

#include <boost/container/flat_map.hpp>
#include <boost/system/error_code.hpp>
#include <tbb/scalable_allocator.h>

#include <functional>
#include <optional>
#include <utility>

namespace yvo::kernel {

template <typename Series, typename X, typename T>
boost::system::error_code
time_window_aggregate(Series & series, window_map & windows, const X & aggregator, aggregation_type type,
                      const time::duration & window_size, const time::duration & hop_size,
                      const yvo::timespec & open_limit, const column<T> & input,
                      typename column<T>::iterator first, typename column<T>::iterator last)
{
    namespace wt = window_time;
    if (wt::length(window_size) <= 0 || wt::length(hop_size) <= 0)
        return make_error_code(error::internal_error);
    if (first == last && windows.empty()) return {};

    const std::int64_t base = input.base_time;
    auto entry = windows.begin();
    auto row = first;
    std::optional<yvo::timespec> start;
    if (first != last) start = wt::anchored_start(wt::row_time(base, *first), window_size, hop_size);

    while (entry != windows.end() || row != last) {
        if (!start || (entry != windows.end() && entry->first < *start)) {
            if (const auto failed = finalize_aggregation(series, type, entry->first, entry->second))
                return failed;
            ++entry;
            continue;
        }
        const wt::nanoseconds128 from = wt::of(*start);
        const wt::nanoseconds128 to = wt::of(*start + window_size);
        const auto begin = wt::first_not_before(row, last, base, from);
        const auto end = to > wt::largest ? last : wt::first_not_before(begin, last, base, to);
        if (begin == end) {
            row = begin;
            if (row == last) {
                start.reset();
                continue;
            }
            yvo::timespec anchored = wt::anchored_start(wt::row_time(base, *row), window_size, hop_size);
            if (!(*start < anchored)) anchored = wt::next_start(*start, hop_size);
            // A walk that cannot advance opens no further window; the open
            // ones are still appended.
            if (!(*start < anchored)) {
                start.reset();
                row = last;
                continue;
            }
            start = anchored;
            continue;
        }

        aggregation::partial_result result = bucket_statistic(aggregator, input, begin, end);
        const bool held = entry != windows.end() && entry->first == *start;
        if (held) result = aggregator.merge_results(entry->second, result);
        const bool stored = held || !(*start < open_limit);
        if (!(*start < open_limit)) {
            if (held)
                entry->second = result;
            else
                entry = windows.emplace_hint(entry, *start, result);
        }
        if (const auto failed = finalize_aggregation(series, type, *start, result)) return failed;
        if (stored) ++entry;

        const yvo::timespec next = wt::next_start(*start, hop_size);
        // Past the largest time no window opens; the open ones left are still
        // appended (the specified walk returned here and lost them from the
        // table after their retraction).
        if (!(*start < next) || wt::of(next) > wt::largest) {
            start.reset();
            row = last;
            continue;
        }
        start = next;
        row = wt::first_not_before(begin, last, base, wt::of(next));
        if (row == last) start.reset();
    }
    return {};
}

} // namespace yvo::kernel
