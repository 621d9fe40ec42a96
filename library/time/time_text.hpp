#pragma once

#include "time/timespec.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>

// Fixed text forms of timestamps. All are UTC and use the floor day: a
// timestamp before the epoch belongs to the day that contains it.
namespace yvo {

struct broken_down_timestamp
{
    std::int64_t year;
    std::int64_t month;      // 1 to 12
    std::int64_t day;        // 1 to 31
    std::int64_t hour;       // 0 to 23
    std::int64_t minute;     // 0 to 59
    std::int64_t second;     // 0 to 59
    std::int64_t nanosecond; // the timestamp's nanosecond field, unchanged
};

broken_down_timestamp breakdown_timestamp(const timespec & t) noexcept;

// "2024.05.17T13.45.10.500000000 UTC"; "infinite" for {0, 0}; "invalid time"
// when a field has no unsigned decimal form (a negative year or nanosecond
// field, as in the null timestamp).
std::string humanize_timestamp(const timespec & t);

} // namespace yvo

namespace yvo::util {

namespace detail {

std::string to_datetime(std::int64_t seconds, std::int64_t nanoseconds);

// "2024-05-17T13:45:10.500000000", for yvo::timespec and yvo_timespec_t alike.
template <typename Timestamp>
requires requires(const Timestamp & t)
{
    t.tv_sec;
    t.tv_nsec;
}
std::string to_datetime(const Timestamp & t)
{
    return to_datetime(static_cast<std::int64_t>(t.tv_sec), static_cast<std::int64_t>(t.tv_nsec));
}

} // namespace detail

// "2024-05-17T13:45:10Z" for a count of whole seconds since the epoch; the
// one time-text reader, time::parse_time_text, reads it back.
std::string to_iso_extended_string_utc(std::int64_t seconds);

} // namespace yvo::util
