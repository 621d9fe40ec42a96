#pragma once

#include "time/zone_period.hpp"

#include <cstdint>

namespace date {
class time_zone;
}

namespace yvo::util {

// The period of the zone that holds the instant `utc_seconds` (any value).
// The transitions the zone file lists come from the date library; after the
// last of them, the zone's yearly rule (the file's footer) goes on, year
// after year. Past the years -32 765 and 32 765 the offset stays the one at
// that edge: the period that reaches the edge has no start or no end.
zone_period zone_period_at(const date::time_zone & zone, std::int64_t utc_seconds);

// The zone's whole offset from UTC, in seconds, at the instant `utc_seconds`
// after the epoch.
std::int64_t utc_offset_seconds(const date::time_zone & zone, std::int64_t utc_seconds);

} // namespace yvo::util
