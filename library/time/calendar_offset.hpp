#pragma once

// A point moved by a whole calendar-aware offset, as a range bound written
// "t + 1y 2mon 3d 4h" reads: unlike one step of `gregorian_iterator`, which
// applies only the first non-zero unit of its step, every unit is applied.

#include "time/duration.hpp"
#include "time/timespec.hpp"

#include <optional>

namespace yvo::time {

// The instants whose civil date the calendar holds (years -32 767 to
// 32 767): from -32767-01-01T00:00:00 to 32767-12-31T23:59:59.999999999.
timespec calendar_reach_first() noexcept;
timespec calendar_reach_last() noexcept;
bool within_calendar_reach(const timespec & t) noexcept;

// t moved by every unit of d, the largest first: the years and months
// together as one count of months (the day of the month kept, lowered to the
// end of a shorter month), then the days (calendar days, the time of day
// kept), then the seconds and nanoseconds. `subtract_offset` moves back by
// every unit. Empty when t, a point on the way or the result lies outside
// the calendar's reach: the caller refuses the offset rather than let a
// bound wrap around.
std::optional<timespec> add_offset(const timespec & t, const duration & d) noexcept;
std::optional<timespec> subtract_offset(const timespec & t, const duration & d) noexcept;

} // namespace yvo::time
