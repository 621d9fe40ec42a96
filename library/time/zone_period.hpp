#pragma once

#include <cstdint>
#include <limits>

namespace yvo::util {

// A stretch of time over which a zone keeps one offset: the instants
// [begin, end), in whole seconds since the epoch in UTC, and the offset from
// UTC, in seconds east. A period without a start or without an end has the
// smallest or the largest int64 there.
struct zone_period
{
    std::int64_t begin{std::numeric_limits<std::int64_t>::min()};
    std::int64_t end{std::numeric_limits<std::int64_t>::max()};
    std::int64_t offset{0};

    friend constexpr bool operator==(const zone_period &, const zone_period &) = default;
};

} // namespace yvo::util
