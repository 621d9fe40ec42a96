#pragma once

#include "time/civil.hpp"
#include "time/timespec.hpp"

#include <cstdint>
#include <ostream>

// Timestamps of the tests written as UTC civil dates.
inline yvo::timespec utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         std::int64_t nanosecond = 0)
{
    const std::int64_t day_number =
        yvo::time::detail::days_from_civil(static_cast<std::int16_t>(year), month, day);
    return {day_number * 86'400 + hour * 3600 + minute * 60 + second, nanosecond};
}

namespace yvo {
// Readable failures: gtest prints timestamps as {seconds, nanoseconds}.
inline void PrintTo(const timespec & t, std::ostream * os)
{
    *os << '{' << t.tv_sec << ", " << t.tv_nsec << '}';
}
} // namespace yvo
