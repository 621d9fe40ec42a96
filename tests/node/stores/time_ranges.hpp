#pragma once

// The time ranges of a request as the stores test row times against them:
// begin included, end excluded, in nanoseconds taken in 128 bits (the
// statements' default end, the year 5000, lies beyond 64 bits of
// nanoseconds, and times before 1970 are negative).

#include "time/interval.hpp"
#include "time/row_time.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

namespace yvo::test_node {

// The non-empty ones of `ranges` ([begin, end) in nanoseconds), sorted and
// joined where they overlap or touch, so that a time is looked up among them
// in log time: a request may carry thousands of ranges (a weekday filter over
// decades, a range a shard), and every row is looked up.
inline std::vector<std::pair<time::wide_ns, time::wide_ns>>
merged_ranges(std::vector<std::pair<time::wide_ns, time::wide_ns>> ranges)
{
    std::erase_if(ranges, [](const auto & range) { return range.first >= range.second; });
    std::ranges::sort(ranges);
    std::size_t kept = 0;
    for (const auto & range : ranges) {
        if (kept != 0 && range.first <= ranges[kept - 1].second)
            ranges[kept - 1].second = std::max(ranges[kept - 1].second, range.second);
        else
            ranges[kept++] = range;
    }
    ranges.resize(kept);
    return ranges;
}

class time_ranges
{
  public:
    explicit time_ranges(const time::interval_list & ranges)
    {
        ranges_.reserve(ranges.size());
        for (const auto & range : ranges)
            ranges_.emplace_back(time::to_wide_ns(range.begin), time::to_wide_ns(range.end));
        // For `contain`: a request over every shard of a table carries one
        // range a shard, and a row time is then found in log of their count.
        merged_ = merged_ranges(ranges_);
    }

    bool contain(std::int64_t time_ns) const noexcept
    {
        // Most requests carry one range, and every row of an entry is tested.
        if (merged_.size() == 1) return time_ns >= merged_.front().first && time_ns < merged_.front().second;
        // The last range beginning at or before the time.
        const auto after = std::ranges::upper_bound(merged_, static_cast<time::wide_ns>(time_ns), std::less{},
                                                    [](const auto & range) { return range.first; });
        return after != merged_.begin() && time_ns < std::prev(after)->second;
    }

    // The ranges sorted and joined, as `merged_ranges` gives them.
    const std::vector<std::pair<time::wide_ns, time::wide_ns>> & merged() const noexcept { return merged_; }

    // Whether [begin_ns, end_ns) and one of the ranges share a time.
    bool meet(time::wide_ns begin_ns, time::wide_ns end_ns) const noexcept
    {
        return std::ranges::any_of(
            ranges_, [&](const auto & range) { return begin_ns < range.second && range.first < end_ns; });
    }

  private:
    std::vector<std::pair<time::wide_ns, time::wide_ns>> ranges_;
    std::vector<std::pair<time::wide_ns, time::wide_ns>> merged_;
};

} // namespace yvo::test_node
