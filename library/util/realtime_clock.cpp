#include "util/realtime_clock.hpp"

#include <ctime>

namespace yvo {

namespace {

::timespec read_clock() noexcept
{
    ::timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

} // namespace

yvo::timespec timestamp() noexcept
{
    const ::timespec first = read_clock();
    ::timespec now = read_clock();
    while (!(now.tv_sec > first.tv_sec || now.tv_nsec > first.tv_nsec))
        now = read_clock();
    return {static_cast<std::int64_t>(now.tv_sec), static_cast<std::int64_t>(now.tv_nsec)};
}

} // namespace yvo
