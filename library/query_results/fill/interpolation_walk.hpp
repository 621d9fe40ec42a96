#pragma once

// The one forward walk that values points from a column's known points, for
// the empty buckets of FILL (targets: the null points of the same column) and
// for ASOF (targets: the rows of a new column laid out on a timeline).
//
// Three cursors move forward only: prev and next over the known points, the
// target over the points to value. A target at a known point's time copies
// that point; one strictly between prev and next is computed; the targets
// before the first known point copy it only in direction BACKWARD or BOTH,
// those after the last only in FORWARD or BOTH. Nothing is extrapolated.
//
// Where several known points share a time, the targets at that time take them
// in turn, and the run then acts as its last point.

#include "language/parse/join_keywords.hpp"
#include "query_results/fill/interpolation_points.hpp"

#include <cstddef>
#include <cstdint>

namespace yvo::query {

inline bool fills_leading(interpolation_direction d) noexcept
{
    return (static_cast<std::uint32_t>(d) & 2U) != 0;
}

inline bool fills_trailing(interpolation_direction d) noexcept
{
    return (static_cast<std::uint32_t>(d) & 1U) != 0;
}

// copy(target, known) gives a target the value of a known point;
// compute(target, prev, next) gives it the method's value between two.
template <typename Known, typename Targets, typename Copy, typename Compute>
void interpolation_walk(const Known & known, const Targets & targets, interpolation_direction direction,
                        Copy && copy, Compute && compute)
{
    const std::size_t first = known.first();
    std::size_t target = targets.first();
    if (first == no_point) return;

    const yvo::timespec first_time = known.time(first);
    const bool leading = fills_leading(direction);
    while (target != no_point && targets.time(target) < first_time) {
        if (leading) copy(target, first);
        target = targets.after(target);
    }

    std::size_t prev = first;
    std::size_t next = known.after(prev);
    const auto step = [&] {
        prev = next;
        next = known.after(next);
    };
    // Consumes one more point of a run of equal times.
    const auto step_in_run = [&] {
        if (next != no_point && known.time(next) == known.time(prev)) step();
    };

    for (; target != no_point; target = targets.after(target)) {
        const yvo::timespec & t = targets.time(target);
        if (t == known.time(prev)) {
            copy(target, prev);
            step_in_run();
            continue;
        }
        if (known.time(prev) < t) {
            while (next != no_point && known.time(next) < t)
                step();
            if (next == no_point) break;
            if (known.time(next) == t) {
                step();
                copy(target, prev);
                step_in_run();
                continue;
            }
        } else if (next == no_point) {
            // Earlier than prev: only a column out of time order gets here.
            break;
        }
        compute(target, prev, next);
    }

    if (!fills_trailing(direction)) return;
    for (; target != no_point; target = targets.after(target))
        copy(target, prev);
}

} // namespace yvo::query
