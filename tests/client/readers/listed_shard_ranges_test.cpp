// The parts of a read's ranges in the shards a listing found: cut to the
// nanosecond at shard edges, adjacent shards joined, nothing outside them.

#include "client/readers/listed_shard_ranges.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;

std::string text_of(const time::interval_list & ranges)
{
    std::string out;
    for (const auto & r : ranges)
        out += "[" + std::to_string(r.begin.tv_sec) + "." + std::to_string(r.begin.tv_nsec) + ", " +
               std::to_string(r.end.tv_sec) + "." + std::to_string(r.end.tv_nsec) + ") ";
    return out;
}

TEST(listed_shard_ranges, ranges_keep_their_parts_inside_the_listed_shards)
{
    // Shards of 10 s listed at 0, 10 (adjacent: one run) and 100.
    const shard_set shards{0, 10'000, 100'000};
    const struct
    {
        const char * what;
        time::interval_list ranges;
        std::string expected;
    } cases[] = {
        {"a range over all of them", {{{0, 0}, {1'000, 0}}}, "[0.0, 20.0) [100.0, 110.0) "},
        {"cut inside shards to the nanosecond", {{{5, 1}, {105, 7}}}, "[5.1, 20.0) [100.0, 105.7) "},
        {"a range between listed shards", {{{20, 0}, {100, 0}}}, ""},
        {"two ranges, one in a gap", {{{1, 0}, {2, 0}}, {{50, 0}, {60, 0}}}, "[1.0, 2.0) "},
        {"ending at a shard's start", {{{15, 0}, {100, 0}}}, "[15.0, 20.0) "},
        {"after every shard", {{{110, 0}, {5'000, 0}}}, ""},
    };
    for (const auto & c : cases)
        EXPECT_EQ(text_of(within_listed_shards(c.ranges, shards, 10'000)), c.expected) << c.what;
    EXPECT_EQ(text_of(within_listed_shards({{{0, 0}, {1'000, 0}}}, {}, 10'000)), "");
}

TEST(listed_shard_ranges, a_shard_at_the_end_of_time_does_not_overflow)
{
    // The last shard of one-day shards a push may reach, and ranges to the
    // end of the nanosecond range.
    const std::int64_t day = 86'400'000;
    const std::int64_t last = 9'223'372'036'854 / day * day;
    const shard_set shards{last};
    const auto got = within_listed_shards({{{0, 0}, {9'223'372'036, 854'775'807}}}, shards, day);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.front().begin.tv_sec, last / 1000);
    EXPECT_EQ(got.front().end.tv_sec, 9'223'372'036);
    EXPECT_EQ(got.front().end.tv_nsec, 854'775'807);
}

} // namespace YVO_FILE_ID
