// A request's time ranges as the stores test row times: found by a binary
// search over the ranges merged, with the answers of a test of each range in
// turn, whatever their order, overlaps, gaps, empty or upside-down ones.

#include "node/stores/time_ranges.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;

bool inside_one(const std::vector<std::pair<std::int64_t, std::int64_t>> & ranges, std::int64_t ns)
{
    return std::ranges::any_of(ranges,
                               [&](const auto & range) { return range.first <= ns && ns < range.second; });
}

TEST(time_ranges, contain_what_one_of_the_ranges_contains)
{
    const std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> cases = {
        {},
        {{10, 20}},
        {{30, 40}, {10, 20}},
        {{10, 20}, {20, 30}},
        {{10, 30}, {15, 20}, {25, 40}},
        {{10, 10}, {12, 11}, {5, 7}},
        {{-50, -10}, {-20, 5}, {100, 101}},
        {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {1, 2}},
    };
    for (const auto & ranges : cases) {
        time::interval_list list;
        for (const auto & [begin, end] : ranges)
            list.push_back({time::from_wide_ns(begin), time::from_wide_ns(end)});
        const test_node::time_ranges wanted{list};
        for (std::int64_t ns = -60; ns <= 110; ++ns)
            EXPECT_EQ(wanted.contain(ns), inside_one(ranges, ns))
                << ns << " in " << ::testing::PrintToString(ranges);
    }
}

} // namespace YVO_FILE_ID
