// Cutting an interval into calendar steps.

#include "time/interval_split.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::time;

constexpr std::int64_t minute = 60;
// 2024-01-31T00:00:00Z, a leap year.
constexpr std::int64_t january_31 = 1'706'659'200;
constexpr std::int64_t day = 86'400;

std::vector<std::int64_t> begins(const interval_list & pieces)
{
    std::vector<std::int64_t> out;
    for (const auto & piece : pieces)
        out.push_back(piece.begin.tv_sec);
    return out;
}

TEST(interval_split, equal_steps_and_a_shorter_last_piece)
{
    const auto pieces = split({{0, 0}, {60 * minute, 0}}, duration{0, 0, 0, 25 * minute, 0});
    ASSERT_TRUE(pieces.has_value());
    EXPECT_EQ(*pieces, (interval_list{{{0, 0}, {25 * minute, 0}},
                                      {{25 * minute, 0}, {50 * minute, 0}},
                                      {{50 * minute, 0}, {60 * minute, 0}}}));
    EXPECT_EQ(*split({{5, 0}, {9, 0}}, duration{}), (interval_list{{{5, 0}, {9, 0}}}));
    EXPECT_TRUE(split({{5, 0}, {5, 0}}, duration{0, 0, 0, 1, 0})->empty());
    // Nanosecond steps.
    EXPECT_EQ(split({{0, 999'999'999}, {1, 2}}, duration{0, 0, 0, 0, 2})->size(), 2u);
}

TEST(interval_split, months_come_back_to_the_begins_day)
{
    // [Jan 31, May 1) by a month: Jan 31, Feb 29, Mar 31, Apr 30.
    const auto pieces = split({{january_31, 0}, {january_31 + 91 * day, 0}}, duration{0, 1, 0, 0, 0});
    ASSERT_TRUE(pieces.has_value());
    EXPECT_EQ(begins(*pieces), (std::vector<std::int64_t>{january_31, january_31 + 29 * day,
                                                          january_31 + 60 * day, january_31 + 90 * day}));
    EXPECT_EQ(pieces->back().end, (yvo::timespec{january_31 + 91 * day, 0}));
}

TEST(interval_split, steps_that_never_arrive_are_refused)
{
    EXPECT_FALSE(split({{0, 0}, {10, 0}}, duration{0, 0, 0, -1, 0}).has_value());
    EXPECT_FALSE(split({{0, 0}, {10, 0}}, duration{0, -1, 0, 0, 0}).has_value());
    // One nanosecond steps over a minute: more pieces than allowed.
    EXPECT_FALSE(split({{0, 0}, {minute, 0}}, duration{0, 0, 0, 0, 1}).has_value());
}

} // namespace YVO_FILE_ID
