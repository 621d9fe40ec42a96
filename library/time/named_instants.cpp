#include "time/named_instants.hpp"

#include <chrono>

namespace yvo::time {

namespace {

constexpr std::int64_t nanoseconds_per_day = 86'400'000'000'000;

std::int64_t clock_nanoseconds() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

timespec day_start(std::int64_t offset_days) noexcept
{
    const std::int64_t ns = clock_nanoseconds();
    std::int64_t day = ns / nanoseconds_per_day;
    if (ns % nanoseconds_per_day < 0) --day;
    return {(day + offset_days) * 86'400, 0};
}

} // namespace

timespec day_clock::today() noexcept
{
    return day_start(0);
}
timespec day_clock::yesterday() noexcept
{
    return day_start(-1);
}
timespec day_clock::tomorrow() noexcept
{
    return day_start(1);
}

timespec second_clock::now() noexcept
{
    const std::int64_t ns = clock_nanoseconds();
    timespec t{ns / timespec::nanoseconds_per_second, ns % timespec::nanoseconds_per_second};
    t.normalize();
    return t;
}

} // namespace yvo::time
