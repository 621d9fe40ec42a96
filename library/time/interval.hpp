#pragma once

#include "time/timespec.hpp"

#include <tbb/scalable_allocator.h>

#include <compare>
#include <vector>

namespace yvo::time {

// A half-open time range [begin, end): [a, b) and [b, c) are adjacent and
// their union is [a, c). Operations on intervals expect begin <= end.
struct interval
{
    timespec begin;
    timespec end;

    // Only begin == end is empty; a reversed interval is not, by this test.
    constexpr bool empty() const noexcept { return begin == end; }

    // Ordered by begin, then end.
    friend constexpr auto operator<=>(const interval &, const interval &) = default;
};

using interval_list = std::vector<interval, tbb::scalable_allocator<interval>>;

} // namespace yvo::time
