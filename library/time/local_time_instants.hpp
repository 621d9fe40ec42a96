#pragma once

#include "time/interval.hpp"

namespace date {
class time_zone;
}

// From local times back to instants. Local time is UTC plus the zone's offset
// in force at the instant, so it runs back where the offset falls (an hour
// read twice) and jumps where it rises (an hour never read): the instants of
// a local time are none, one or several, and those before a local time need
// not be one interval.
namespace yvo::util {

// The instants of `within` whose local time in `zone` is earlier than
// `local`, sorted and disjoint.
time::interval_list instants_before_local_time(const date::time_zone & zone, const timespec & local,
                                               const time::interval & within);

} // namespace yvo::util
