#pragma once

#include <cstdint>

namespace date {
class time_zone;
}

namespace yvo::util {

// The zone's whole offset from UTC, in seconds, at the instant `utc_seconds`
// after the epoch.
std::int64_t utc_offset_seconds(const date::time_zone & zone, std::int64_t utc_seconds);

} // namespace yvo::util
