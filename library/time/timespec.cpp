#include "time/timespec.hpp"

#include "time/wrapping.hpp"

namespace yvo {

namespace {

using time::detail::floor_div;
using time::detail::floor_mod;
using time::detail::magnitude;
using time::detail::wrapping_add;
using time::detail::wrapping_sub;

constexpr std::int64_t ns_per_s = timespec::nanoseconds_per_second;

// A span split into whole seconds and the nanoseconds left over, from its
// magnitude: both parts fit a signed 64-bit value even for INT64_MIN.
struct split_span
{
    std::int64_t seconds;
    std::int64_t nanoseconds;
};

split_span split_nanoseconds(std::uint64_t magnitude_ns) noexcept
{
    return {static_cast<std::int64_t>(magnitude_ns / ns_per_s),
            static_cast<std::int64_t>(magnitude_ns % ns_per_s)};
}

split_span split_milliseconds(std::uint64_t magnitude_ms) noexcept
{
    return {static_cast<std::int64_t>(magnitude_ms / 1000),
            static_cast<std::int64_t>(magnitude_ms % 1000) * 1'000'000};
}

void add_split(timespec & t, split_span s) noexcept
{
    t.tv_sec = wrapping_add(t.tv_sec, s.seconds);
    t.tv_nsec = wrapping_add(t.tv_nsec, s.nanoseconds);
    t.normalize();
}

void subtract_split(timespec & t, split_span s) noexcept
{
    t.tv_sec = wrapping_sub(t.tv_sec, s.seconds);
    t.tv_nsec = wrapping_sub(t.tv_nsec, s.nanoseconds);
    t.normalize();
}

void subtract_split_floored(timespec & t, split_span s) noexcept
{
    if (timespec{s.seconds, s.nanoseconds} > t) {
        t = timespec{};
        return;
    }
    subtract_split(t, s);
}

template <typename Split> void add_signed(timespec & t, std::int64_t d, Split split) noexcept
{
    if (d == 0) return;
    const split_span s = split(magnitude(d));
    if (d > 0) {
        add_split(t, s);
    } else {
        subtract_split(t, s);
    }
}

template <typename Split> void subtract_signed(timespec & t, std::int64_t d, Split split) noexcept
{
    if (d == 0) return;
    const split_span s = split(magnitude(d));
    if (d < 0) {
        add_split(t, s);
    } else {
        subtract_split_floored(t, s);
    }
}

} // namespace

void timespec::normalize() noexcept
{
    // Same result as carrying one second at a time, in constant time.
    if (tv_nsec >= 0 && tv_nsec < ns_per_s) return;
    tv_sec = wrapping_add(tv_sec, floor_div(tv_nsec, ns_per_s));
    tv_nsec = floor_mod(tv_nsec, ns_per_s);
}

timespec & timespec::operator+=(std::chrono::nanoseconds d) noexcept
{
    add_signed(*this, d.count(), split_nanoseconds);
    return *this;
}

timespec & timespec::operator+=(std::chrono::milliseconds d) noexcept
{
    add_signed(*this, d.count(), split_milliseconds);
    return *this;
}

timespec & timespec::operator+=(const timespec & o) noexcept
{
    if (o == timespec{}) return *this;
    add_split(*this, {o.tv_sec, o.tv_nsec});
    return *this;
}

timespec & timespec::operator-=(std::chrono::nanoseconds d) noexcept
{
    subtract_signed(*this, d.count(), split_nanoseconds);
    return *this;
}

timespec & timespec::operator-=(std::chrono::milliseconds d) noexcept
{
    subtract_signed(*this, d.count(), split_milliseconds);
    return *this;
}

timespec & timespec::operator-=(const timespec & o) noexcept
{
    if (o == timespec{}) return *this;
    if (tv_sec < o.tv_sec) {
        *this = timespec{};
        return *this;
    }
    subtract_split(*this, {o.tv_sec, o.tv_nsec});
    return *this;
}

} // namespace yvo
