#pragma once

// Time arithmetic shared by the window kernels: absolute row times in
// 128-bit nanoseconds (the bucket base time in milliseconds plus the row's
// offset), duration lengths, and searches over a column's offsets.

#include "time/duration.hpp"
#include "time/gregorian_iterator.hpp"
#include "time/rounding.hpp"
#include "time/row_time.hpp"
#include "time/timespec.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

namespace yvo::kernel::window_time {

using nanoseconds128 = __int128;

// Canonical: 0 <= tv_nsec < 10^9, the seconds floored before 1970.
constexpr yvo::timespec to_timespec(nanoseconds128 t) noexcept
{
    return time::from_wide_ns(t);
}

constexpr nanoseconds128 ns_per_second = 1'000'000'000;

// The largest time the kernels handle: the largest int64 count of nanoseconds.
constexpr nanoseconds128 largest = std::numeric_limits<std::int64_t>::max();

constexpr nanoseconds128 of(const yvo::timespec & t) noexcept
{
    return static_cast<nanoseconds128>(t.tv_sec) * ns_per_second + t.tv_nsec;
}

constexpr nanoseconds128 row_time(std::int64_t base_time_ms, std::chrono::nanoseconds offset) noexcept
{
    return static_cast<nanoseconds128>(base_time_ms) * 1'000'000 + offset.count();
}

// A year counts 31 556 952 s, a month 2 629 746 s, a day 86 400 s.
constexpr nanoseconds128 length(const time::duration & d) noexcept
{
    const nanoseconds128 seconds = (static_cast<nanoseconds128>(d.years) * 12 + d.months) * 2'629'746 +
                                   static_cast<nanoseconds128>(d.days) * 86'400 + d.seconds;
    return seconds * ns_per_second + d.nanoseconds;
}

constexpr std::chrono::nanoseconds clamp_to_int64(nanoseconds128 v) noexcept
{
    constexpr nanoseconds128 hi = std::numeric_limits<std::int64_t>::max();
    constexpr nanoseconds128 lo = std::numeric_limits<std::int64_t>::min();
    return std::chrono::nanoseconds{static_cast<std::int64_t>(std::clamp(v, lo, hi))};
}

// The start of the first window that holds a row at `row`: its hop-grid
// point (anchored at the epoch, months and years by the calendar) moved back
// by the window less the hop. The grid runs on below 1970: the specified
// start stopped at the epoch, so that the rows before it got no window.
inline yvo::timespec anchored_start(nanoseconds128 row, const time::duration & window,
                                    const time::duration & hop)
{
    const yvo::timespec cell = time::round_down_wrt_start(to_timespec(row), hop, yvo::timespec{0, 0});
    const time::duration offset{window.years - hop.years, window.months - hop.months, window.days - hop.days,
                                window.seconds - hop.seconds, window.nanoseconds - hop.nanoseconds};
    return to_timespec(of(cell) - length(offset));
}

// The start one hop later: by the calendar for a hop with a date part.
inline yvo::timespec next_start(const yvo::timespec & start, const time::duration & hop)
{
    if (hop.has_date_part()) return start + hop;
    return to_timespec(of(start) + length(hop));
}

// The first offset in [from, to) whose absolute time is not below t.
template <typename Iterator>
Iterator first_not_before(Iterator from, Iterator to, std::int64_t base_time_ms, nanoseconds128 t) noexcept
{
    return std::lower_bound(from, to, t, [base_time_ms](std::chrono::nanoseconds offset, nanoseconds128 key) {
        return row_time(base_time_ms, offset) < key;
    });
}

} // namespace yvo::kernel::window_time
