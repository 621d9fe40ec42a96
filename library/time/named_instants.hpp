#pragma once

#include "time/timespec.hpp"

// The instants that the query language names with a word.
namespace yvo::time {

// 1970-01-01T00:00:00 UTC.
constexpr timespec epoch() noexcept
{
    return {0, 0};
}
// 5000-01-01T00:00:00 UTC.
constexpr timespec end_of_time() noexcept
{
    return {95'617'584'000, 0};
}

// The starts of UTC days around the system clock's current day (floor
// division, so also right before 1970).
struct day_clock
{
    static timespec today() noexcept;
    static timespec yesterday() noexcept;
    static timespec tomorrow() noexcept;
};

// The system clock in seconds and nanoseconds.
struct second_clock
{
    static timespec now() noexcept;
};

} // namespace yvo::time
