#pragma once

// The grid of the time buckets of a GROUP BY duration through a start (the
// epoch, a time of day on 1970-01-01, or the begin of the statement's range):
// the points round_down_wrt_start rounds to, walked one at a time. Every
// term of the duration counts, as the rounding counts it: a duration with
// days is a fixed number of days (its months and years at their mean
// lengths), one of months and years a number of months (1y 6mon is 18
// months), a time a span of seconds and nanoseconds. A calendar step of the
// first unit alone would walk another grid than the one the rows fall on.

#include "time/duration.hpp"
#include "time/gregorian_iterator.hpp"
#include "time/interval.hpp"
#include "time/rounding.hpp"
#include "time/timespec.hpp"

#include <optional>

namespace yvo::time {

// Whether walking d's grid moves time forward (a fill that walks one that
// does not would never end). A duration with both a date and a time part is
// judged by its date part: the rounding then refuses it.
bool grid_moves_forward(const duration & d) noexcept;

// An iterator at `point`, a point of d's grid through start, that steps
// along that grid: months and years aim for start's day of the month, kept
// to the end of shorter months, as the rounding does.
gregorian_iterator grid_walk(const timespec & point, const duration & d, const timespec & start) noexcept;

// Calls visit with each point of d's grid through start, in order, from the
// one that holds range.begin (which may lie before it) to the last one before
// range.end. A duration with both a date and a time part throws
// std::runtime_error, as the rounding does; the caller makes sure that the
// grid moves forward (grid_moves_forward).
template <typename Visit>
void for_each_grid_point(const interval & range, const duration & d, const timespec & start, Visit && visit)
{
    gregorian_iterator steps = grid_walk(round_down_wrt_start(range.begin, d, start), d, start);
    while (steps.current() < range.end) {
        const timespec point = steps.current();
        visit(point);
        steps.advance(1);
        // A calendar step that lands on the same time again (far outside
        // the calendar's years) would never end.
        if (!(point < steps.current())) break;
    }
}

// A point of d's grid through start that lies in [low, high], so that the
// grid can be named by an origin the range can hold; one on start's own day
// of the month for a calendar grid (a point kept to a month's end would
// anchor another grid). Nothing when the range holds no such point.
std::optional<timespec> grid_point_within(const duration & d, const timespec & start, const timespec & low,
                                          const timespec & high);

} // namespace yvo::time
