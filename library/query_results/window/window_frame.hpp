#pragma once

// The frame of one row of a window function: the closed interval of
// timestamps whose rows its aggregate covers, resolved from the OVER
// clause's RANGE and the row's own timestamp.

#include "language/parse/over_clause.hpp"
#include "time/duration.hpp"
#include "time/timespec.hpp"

#include <cstdint>
#include <limits>

namespace yvo::query {

struct window_frame
{
    yvo::timespec lower;
    yvo::timespec upper;

    bool empty() const noexcept { return upper < lower; }
    bool contains(const yvo::timespec & t) const noexcept { return !(t < lower) && !(upper < t); }
    friend bool operator==(const window_frame &, const window_frame &) = default;
};

// An unbounded start: the null timestamp, the earliest of all.
inline constexpr yvo::timespec frame_unbounded_start = yvo::timespec::null();
// The start that a bare duration is measured from.
inline constexpr yvo::timespec frame_earliest_instant{std::numeric_limits<std::int64_t>::min(), 0};
// An unbounded end: 5000-01-01T00:00:00 UTC. Later rows lie outside it.
inline constexpr yvo::timespec frame_unbounded_end{95'617'584'000, 0};

// t moved by every unit of d, largest first, each with the calendar's own
// addition (years, then months, then days, then the time part), so that
// "1 day 12 hours" reaches t + 36 h.
yvo::timespec add_calendar_duration(const yvo::timespec & t, const time::duration & d) noexcept;

// The frame of a row stamped `row`: the start first, then the end, which a
// bare duration measures from the start.
window_frame resolve_frame_spec(const range_clause & clause, const yvo::timespec & row) noexcept;

} // namespace yvo::query
