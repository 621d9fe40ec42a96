#pragma once

// The time ranges of a request as the stores test row times against them:
// begin included, end excluded, in nanoseconds taken in 128 bits (the
// statements' default end, the year 5000, lies beyond 64 bits of
// nanoseconds, and times before 1970 are negative).

#include "time/interval.hpp"
#include "time/row_time.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace yvo::test_node {

class time_ranges
{
  public:
    explicit time_ranges(const time::interval_list & ranges)
    {
        _ranges.reserve(ranges.size());
        for (const auto & range : ranges)
            _ranges.emplace_back(time::to_wide_ns(range.begin), time::to_wide_ns(range.end));
    }

    bool contain(std::int64_t time_ns) const noexcept
    {
        return std::ranges::any_of(
            _ranges, [&](const auto & range) { return time_ns >= range.first && time_ns < range.second; });
    }

    // Whether [begin_ns, end_ns) and one of the ranges share a time.
    bool meet(time::wide_ns begin_ns, time::wide_ns end_ns) const noexcept
    {
        return std::ranges::any_of(
            _ranges, [&](const auto & range) { return begin_ns < range.second && range.first < end_ns; });
    }

  private:
    std::vector<std::pair<time::wide_ns, time::wide_ns>> _ranges;
};

} // namespace yvo::test_node
