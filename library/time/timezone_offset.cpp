#include "time/timezone_offset.hpp"

#include <date/tz.h>

#include <chrono>

namespace yvo::util {

std::int64_t utc_offset_seconds(const date::time_zone & zone, std::int64_t utc_seconds)
{
    const date::sys_seconds instant{std::chrono::seconds{utc_seconds}};
    return zone.get_info(instant).offset.count();
}

} // namespace yvo::util
