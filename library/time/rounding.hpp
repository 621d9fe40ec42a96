#pragma once

#include "time/duration.hpp"
#include "time/timespec.hpp"

#include <cstdint>

namespace yvo::time {

// The latest point of d's grid anchored at the epoch that is not after t
// (GROUP BY buckets). A null t is returned unchanged; a duration with both a
// date and a time part throws std::runtime_error.
timespec round_down(const timespec & t, const duration & d);

// The latest point of d's grid anchored at start that is not after t (window
// starts). Same failures as round_down.
timespec round_down_wrt_start(const timespec & t, const duration & d, const timespec & start);

// The step between two points of round_down_wrt_start's grid, as one unit a
// calendar step applies: a date duration with days is that many days (its
// months and years at their mean lengths, in 1/1600 day), one of months and
// years that many months, years alone that many years, a time the span of
// its seconds and nanoseconds. A duration with both a date and a time part is
// returned unchanged (it has no grid).
duration grid_step(const duration & d) noexcept;

namespace detail {

timespec round_down_date(const timespec & t, const duration & d) noexcept;
timespec round_down_date_wrt_start(const timespec & t, const duration & d, const timespec & start) noexcept;
timespec round_down_date_days_wrt_start(const timespec & t, std::int64_t days,
                                        const timespec & start) noexcept;
timespec round_down_date_months_wrt_start(const timespec & t, std::int64_t months,
                                          const timespec & start) noexcept;
timespec round_down_date_years_wrt_start(const timespec & t, std::int64_t years,
                                         const timespec & start) noexcept;

} // namespace detail
} // namespace yvo::time
