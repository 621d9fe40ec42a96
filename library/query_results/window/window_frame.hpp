#pragma once

// The frame of one row of a window function: the closed interval of
// timestamps whose rows its aggregate covers, resolved from the OVER
// clause's RANGE and the row's own timestamp.

#include "language/parse/over_clause.hpp"
#include "time/duration.hpp"
#include "time/timespec.hpp"
#include "time/wrapping.hpp"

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

inline constexpr std::int64_t frame_ns_per_second = 1'000'000'000;

// The frames of one clause's rows, each equal to resolve_frame_spec's, with
// the clause read once: an offset of a time part alone from the row's stamp
// becomes a shift normalised in advance, added without a calendar step per
// row (a stamp whose nanoseconds lie outside a second still takes that step).
class frame_resolver
{
  public:
    explicit frame_resolver(const range_clause & clause) noexcept;
    // In line: every row of a window function resolves its frame, and the
    // call would cost more than the shifts.
    window_frame operator()(const yvo::timespec & row) const noexcept;

  private:
    // Whole seconds (wrapping) and nanoseconds in [0, 1 s).
    struct time_shift
    {
        bool applies = false;
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;
    };
    // The shift that an offset bound of a time part alone makes of every
    // stamp; none for every other bound.
    static time_shift shift_of(const range_clause::frame_bound & bound) noexcept;

    const range_clause & clause_;
    time_shift lower_;
    time_shift upper_;
};

inline window_frame frame_resolver::operator()(const yvo::timespec & row) const noexcept
{
    // The calendar's time step carries the summed nanoseconds into the
    // seconds; split as here, the carry is at most one second.
    const bool normal = row.tv_nsec >= 0 && row.tv_nsec < frame_ns_per_second;
    if (!normal || !lower_.applies || !upper_.applies) return resolve_frame_spec(clause_, row);
    const auto shifted = [&](const time_shift & shift) {
        const std::int64_t ns = row.tv_nsec + shift.nanoseconds;
        const std::int64_t carry = ns >= frame_ns_per_second ? 1 : 0;
        return yvo::timespec{
            time::detail::wrapping_add(time::detail::wrapping_add(row.tv_sec, shift.seconds), carry),
            ns - carry * frame_ns_per_second};
    };
    return window_frame{shifted(lower_), shifted(upper_)};
}

} // namespace yvo::query
