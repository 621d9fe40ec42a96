#pragma once

// The arithmetic of computed interpolation values: the time axis, the
// monotonic blend of two values, the geometric blend and the conversion of a
// computed value into an int64 point.
//
// The time axis counts from a base timestamp near the points, exact to the
// nanosecond, not from the epoch: present-day epoch seconds held in a double are
// about 0.24 us apart, so points a few hundred nanoseconds apart would share
// an abscissa and a row between them would get no value.

#include "time/timespec.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace yvo::query {

// to - from in nanoseconds; exact for any two timestamps.
inline __int128 nanoseconds_between(const yvo::timespec & from, const yvo::timespec & to) noexcept
{
    return (static_cast<__int128>(to.tv_sec) - from.tv_sec) * yvo::timespec::nanoseconds_per_second +
           (static_cast<__int128>(to.tv_nsec) - from.tv_nsec);
}

// to - from in nanoseconds as a double. Times less than about 290 years
// apart take the 64-bit path: converting a 128-bit integer is a library call.
inline double nanoseconds_as_double(const yvo::timespec & from, const yvo::timespec & to) noexcept
{
    constexpr std::int64_t near = std::int64_t{1} << 33; // seconds
    std::int64_t seconds = 0;
    if (!__builtin_sub_overflow(to.tv_sec, from.tv_sec, &seconds) && seconds < near && seconds > -near)
        return static_cast<double>(seconds * yvo::timespec::nanoseconds_per_second +
                                   (to.tv_nsec - from.tv_nsec));
    return static_cast<double>(nanoseconds_between(from, to));
}

// The abscissa of t, in seconds, on an axis whose origin is base: whole
// seconds from the base stay exact.
inline double axis_position(const yvo::timespec & base, const yvo::timespec & t) noexcept
{
    return nanoseconds_as_double(base, t) / 1e9;
}

// Where t lies between prev (0) and next (1).
inline double fraction_between(const yvo::timespec & prev, const yvo::timespec & next,
                               const yvo::timespec & t) noexcept
{
    return nanoseconds_as_double(prev, t) / nanoseconds_as_double(prev, next);
}

// a at u = 0 and b at u = 1 exactly for finite a and b, never overshooting b
// (every comparison is false when an operand is a NaN).
inline double blend(double a, double b, double u) noexcept
{
    if ((a <= 0 && b >= 0) || (a >= 0 && b <= 0)) return u * b + (1 - u) * a;
    if (u == 1) return b;
    const double v = a + u * (b - a);
    if ((u > 1) == (b > a)) return b < v ? v : b;
    return b > v ? v : b;
}

// The geometric blend. A negative value has no logarithm, whichever side it
// is on, so the result is NaN (the null); a zero end gives 0.
inline double logarithmic_blend(double a, double b, double u) noexcept
{
    if (a < 0 || b < 0) return std::numeric_limits<double>::quiet_NaN();
    return std::exp(blend(std::log(a), std::log(b), u));
}

// A computed value as an int64 point: nearest integer, halves away from
// zero; NaN, infinities and values outside the int64 range give the null.
inline std::int64_t to_interpolated_int64(double v) noexcept
{
    constexpr double limit = 9223372036854775808.0; // 2^63
    const double r = std::round(v);
    if (!(r >= -limit && r < limit)) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

} // namespace yvo::query
