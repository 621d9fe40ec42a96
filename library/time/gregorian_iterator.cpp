#include "time/gregorian_iterator.hpp"

#include "time/civil.hpp"
#include "time/wrapping.hpp"

#include <algorithm>
#include <limits>

namespace yvo::time {

namespace {

using detail::floor_div;
using detail::floor_mod;
using detail::wrapping_add;
using detail::wrapping_mul;

constexpr __int128 ns_per_year = __int128{31'556'952} * wide_ns_per_s;
constexpr __int128 ns_per_month = __int128{2'629'746} * wide_ns_per_s;
constexpr __int128 ns_per_day = __int128{seconds_per_day} * wide_ns_per_s;

std::uint8_t floor_day_of_month(const timespec & t) noexcept
{
    return detail::civil_from_days(detail::floor_day(t.tv_sec)).day;
}

// The same time of day on another civil date; the day is lowered to the end
// of a shorter month.
timespec on_date(const timespec & t, std::int64_t year, std::int64_t month, std::uint8_t day) noexcept
{
    const auto civil_year = static_cast<std::int16_t>(year);
    const std::uint8_t last = detail::last_day_of_month(civil_year, month);
    const std::int64_t day_number = detail::days_from_civil(civil_year, month, day > last ? last : day);
    return {wrapping_add(wrapping_mul(day_number, seconds_per_day), detail::time_of_day(t.tv_sec)),
            t.tv_nsec};
}

// Enough jumps for any distance: each clamped one covers 2^63 steps.
constexpr int max_jumps = 8;
// A distance the single steps finish.
constexpr std::int64_t few_steps = 2;

__int128 floor_mod_128(__int128 a, __int128 b) noexcept
{
    const __int128 r = a % b;
    return r < 0 ? r + b : r;
}

__int128 nanoseconds_of(const timespec & t) noexcept
{
    return __int128{t.tv_sec} * wide_ns_per_s + t.tv_nsec;
}

} // namespace

gregorian_iterator::gregorian_iterator(const timespec & current, const duration & step) noexcept
    : gregorian_iterator(current, step, floor_day_of_month(current))
{
}

gregorian_iterator::gregorian_iterator(const timespec & current, const duration & step,
                                       std::uint8_t anchor_day) noexcept
    : current_(current), step_(step), anchor_day_(anchor_day)
{
}

void gregorian_iterator::advance(std::int64_t n) noexcept
{
    if (step_.years != 0) {
        advance_years(n);
    } else if (step_.months != 0) {
        advance_months(n);
    } else if (step_.days != 0) {
        advance_days(n);
    } else {
        advance_time(n);
    }
}

void gregorian_iterator::advance_years(std::int64_t n) noexcept
{
    const year_month_day date = detail::civil_from_days(detail::floor_day(current_.tv_sec));
    const std::int64_t year = wrapping_add(date.year, wrapping_mul(step_.years, n));
    current_ = on_date(current_, year, date.month, step_.days != 0 ? date.day : anchor_day_);
}

void gregorian_iterator::advance_months(std::int64_t n) noexcept
{
    const year_month_day date = detail::civil_from_days(detail::floor_day(current_.tv_sec));
    const std::int64_t k = wrapping_add(date.month - 1, wrapping_mul(step_.months, n));
    const std::int64_t year = wrapping_add(date.year, floor_div(k, 12));
    current_ = on_date(current_, year, floor_mod(k, 12) + 1, step_.days != 0 ? date.day : anchor_day_);
}

void gregorian_iterator::advance_days(std::int64_t n) noexcept
{
    const std::int64_t day_number =
        wrapping_add(detail::floor_day(current_.tv_sec), wrapping_mul(step_.days, n));
    current_.tv_sec =
        wrapping_add(wrapping_mul(day_number, seconds_per_day), detail::time_of_day(current_.tv_sec));
}

void gregorian_iterator::advance_time(std::int64_t n) noexcept
{
    // Two 64-bit factors always fit 128 bits: the nanosecond product cannot
    // wrap before its carry is taken. The seconds wrap modulo 2^64 as the
    // other operators do.
    const __int128 nanoseconds = __int128{n} * step_.nanoseconds + current_.tv_nsec;
    const __int128 carry = (nanoseconds - floor_mod_128(nanoseconds, wide_ns_per_s)) / wide_ns_per_s;
    current_.tv_sec = wrapping_add(wrapping_add(current_.tv_sec, wrapping_mul(n, step_.seconds)),
                                   static_cast<std::int64_t>(carry));
    current_.tv_nsec = static_cast<std::int64_t>(floor_mod_128(nanoseconds, wide_ns_per_s));
}

bool gregorian_iterator::step_moves_forward() const noexcept
{
    if (step_.years != 0) return step_.years > 0;
    if (step_.months != 0) return step_.months > 0;
    if (step_.days != 0) return step_.days > 0;
    return __int128{step_.seconds} * wide_ns_per_s + step_.nanoseconds > 0;
}

std::int64_t gregorian_iterator::estimate_steps(const timespec & target) const noexcept
{
    // The signed distance, in 128 bits: a target before current gives a
    // negative count instead of a walk back one step at a time, and a span of
    // more than 292 years has no 64-bit nanosecond count.
    const __int128 span = nanoseconds_of(target) - nanoseconds_of(current_);
    auto floor_quotient = [span](__int128 unit) { return (span - floor_mod_128(span, unit)) / unit; };
    __int128 k = 0;
    if (step_.years != 0) {
        k = floor_quotient(ns_per_year) / step_.years;
    } else if (step_.months != 0) {
        k = floor_quotient(ns_per_month) / step_.months;
    } else if (step_.days != 0) {
        k = floor_quotient(ns_per_day) / step_.days;
    } else {
        k = span / (__int128{step_.seconds} * wide_ns_per_s + step_.nanoseconds);
    }
    // Clamped, never wrapped: a count beyond 64 bits is taken in several jumps.
    constexpr __int128 most = std::numeric_limits<std::int64_t>::max();
    constexpr __int128 least = std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::clamp(k, least, most));
}

std::int64_t gregorian_iterator::advance_to(const timespec & target) noexcept
{
    // A step that does not move forward would never pass target: the runs
    // below would not end.
    if (!step_moves_forward()) return 0;

    const std::int64_t first = estimate_steps(target);
    advance(first);

    // The estimate is off by a step or two on a calendar grid, and by far
    // when it was clamped: jump again while the distance left is more than a
    // few steps and the jump gets closer. A jump that does not move current
    // toward target (the calendar's 16-bit years wrap far from 1970) is taken
    // back, and the single steps below finish.
    for (int jump = 0; jump < max_jumps; ++jump) {
        const std::int64_t k = estimate_steps(target);
        if (k >= -few_steps && k <= few_steps) break;
        const timespec before = current_;
        advance(k);
        if (k > 0 ? !(current_ > before) : !(current_ < before)) {
            current_ = before;
            break;
        }
    }

    // Each loop also stops when the run stops moving in its direction, which
    // only happens where the calendar's 16-bit years wrap.
    if (current_ > target) {
        while (current_ > target) {
            const timespec before = current_;
            advance(-1);
            if (!(current_ < before)) break;
        }
        return first;
    }
    gregorian_iterator copy = *this;
    for (;;) {
        const timespec before = copy.current_;
        copy.advance(1);
        if (copy.current_ > target || !(copy.current_ > before)) break;
        current_ = copy.current_;
    }
    return first;
}

timespec operator+(const timespec & t, const duration & d) noexcept
{
    if (d.is_zero()) return t;
    gregorian_iterator it(t, d);
    it.advance(1);
    return it.current();
}

timespec operator-(const timespec & t, const duration & d) noexcept
{
    if (d.is_zero()) return t;
    gregorian_iterator it(t, d);
    it.advance(-1);
    return it.current();
}

} // namespace yvo::time
