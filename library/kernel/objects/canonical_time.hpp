#pragma once

// Row and window times of the kernels as 128-bit nanoseconds since the epoch,
// where no base time plus offset can overflow, and their canonical timespecs.

#include "time/timespec.hpp"

#include <cstdint>

namespace yvo::kernel {

using nanoseconds128 = __int128;

// Canonical: 0 <= tv_nsec < 10^9, the seconds floored before 1970.
inline yvo::timespec to_timespec(nanoseconds128 t) noexcept
{
    constexpr nanoseconds128 ns_per_second = 1'000'000'000;
    nanoseconds128 s = t / ns_per_second;
    nanoseconds128 n = t % ns_per_second;
    if (n < 0) {
        n += ns_per_second;
        --s;
    }
    return {static_cast<std::int64_t>(s), static_cast<std::int64_t>(n)};
}

} // namespace yvo::kernel
