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

// A step of several terms is one step of the grid GROUP BY buckets of it
// lie on, through the begin: 1y 6mon is 18 months, 1mon 15d and 2w 3d whole
// days (a month at its mean length), 1d 12h 36 hours. A time of day added to
// months has no grid.
TEST(interval_split, steps_of_several_terms_walk_the_bucket_grid)
{
    // 2023-01-01T00:00:00Z.
    constexpr std::int64_t year_2023 = 1'672'531'200;
    struct case_row
    {
        const char * what;
        duration step;
        std::int64_t length;
        std::vector<std::int64_t> begins;
    };
    const case_row cases[] = {
        {"1y 6mon", {1, 6, 0, 0, 0}, 1096 * day, {year_2023, year_2023 + 547 * day}},
        {"1mon 15d", {0, 1, 15, 0, 0}, 100 * day, {year_2023, year_2023 + 45 * day, year_2023 + 90 * day}},
        {"2w 3d", {0, 0, 17, 0, 0}, 40 * day, {year_2023, year_2023 + 17 * day, year_2023 + 34 * day}},
        {"1d 12h",
         {0, 0, 1, 12 * 60 * minute, 0},
         4 * day,
         {year_2023, year_2023 + 36 * 60 * minute, year_2023 + 3 * day}},
    };
    for (const case_row & c : cases) {
        const auto pieces = split({{year_2023, 0}, {year_2023 + c.length, 0}}, c.step);
        ASSERT_TRUE(pieces.has_value()) << c.what;
        EXPECT_EQ(begins(*pieces), c.begins) << c.what;
        EXPECT_TRUE(has_split_grid(c.step)) << c.what;
    }
    const duration month_and_hours{0, 1, 0, 12 * 60 * minute, 0};
    EXPECT_FALSE(has_split_grid(month_and_hours));
    EXPECT_FALSE(split({{year_2023, 0}, {year_2023 + 100 * day, 0}}, month_and_hours).has_value());
}

TEST(interval_split, steps_that_never_arrive_are_refused)
{
    EXPECT_FALSE(split({{0, 0}, {10, 0}}, duration{0, 0, 0, -1, 0}).has_value());
    EXPECT_FALSE(split({{0, 0}, {10, 0}}, duration{0, -1, 0, 0, 0}).has_value());
    // One nanosecond steps over a minute: more pieces than allowed.
    EXPECT_FALSE(split({{0, 0}, {minute, 0}}, duration{0, 0, 0, 0, 1}).has_value());
}

} // namespace YVO_FILE_ID
