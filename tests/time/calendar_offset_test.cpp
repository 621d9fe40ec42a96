#include "civil_time.hpp"

#include "time/calendar_offset.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace YVO_FILE_ID {

using yvo::timespec;
using yvo::time::add_offset;
using yvo::time::duration;
using yvo::time::subtract_offset;

constexpr std::int64_t hour = 3'600;
constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();

struct offset_case
{
    const char * what;
    timespec from;
    duration offset;
    // Empty where the bound would leave the calendar.
    std::optional<timespec> added;
    std::optional<timespec> subtracted;
};

TEST(calendar_offset, applies_every_unit_largest_first)
{
    const offset_case cases[] = {
        {"a day and an hour", utc(2020, 1, 1), {0, 0, 1, hour, 0}, utc(2020, 1, 2, 1), utc(2019, 12, 30, 23)},
        {"every unit",
         utc(2020, 1, 1),
         {1, 2, 3, 4 * hour, 5},
         utc(2021, 3, 4, 4, 0, 0, 5),
         utc(2018, 10, 28, 19, 59, 59, 999'999'995)},
        {"a month then a day", utc(2020, 1, 1), {0, 1, 1, 0, 0}, utc(2020, 2, 2), utc(2019, 11, 30)},
        {"the month end lowers the day",
         utc(2024, 1, 31, 10),
         {0, 1, 0, 0, 0},
         utc(2024, 2, 29, 10),
         utc(2023, 12, 31, 10)},
        // Years and months move together, so the day is lowered once.
        {"a year and a month from a leap day",
         utc(2024, 2, 29),
         {1, 1, 0, 0, 0},
         utc(2025, 3, 29),
         utc(2023, 1, 29)},
        {"months then days back from a month end",
         utc(2020, 3, 31),
         {0, 1, 1, 0, 0},
         utc(2020, 5, 1),
         utc(2020, 2, 28)},
        {"units of both signs",
         utc(2020, 1, 1),
         {0, 0, 1, -25 * hour, 0},
         utc(2019, 12, 31, 23),
         utc(2020, 1, 1, 1)},
        {"thirteen months", utc(2020, 12, 15), {0, 13, 0, 0, 0}, utc(2022, 1, 15), utc(2019, 11, 15)},
        {"nothing", utc(1969, 7, 20, 20, 17), {}, utc(1969, 7, 20, 20, 17), utc(1969, 7, 20, 20, 17)},
        {"before the epoch, off a day boundary",
         utc(1969, 12, 31, 12),
         {0, 0, 1, 0, 0},
         utc(1970, 1, 1, 12),
         utc(1969, 12, 30, 12)},
        {"to the last year", utc(2020, 1, 1), {30'747, 0, 0, 0, 0}, utc(32'767, 1, 1), utc(-28'727, 1, 1)},
        {"one year past the last", utc(2020, 1, 1), {30'748, 0, 0, 0, 0}, std::nullopt, utc(-28'728, 1, 1)},
        {"to the first year", utc(2020, 1, 1), {-34'787, 0, 0, 0, 0}, utc(-32'767, 1, 1), std::nullopt},
        {"one year past the first", utc(2020, 1, 1), {-34'788, 0, 0, 0, 0}, std::nullopt, std::nullopt},
        // What once wrapped around the 16-bit years or the 64-bit seconds.
        {"40000 years", utc(2020, 1, 1), {40'000, 0, 0, 0, 0}, std::nullopt, std::nullopt},
        {"2147483647 years", utc(2020, 1, 1), {2'147'483'647, 0, 0, 0, 0}, std::nullopt, std::nullopt},
        {"2562047788015215 hours",
         utc(2020, 1, 1),
         {0, 0, 0, 2'562'047'788'015'215 * hour, 0},
         std::nullopt,
         std::nullopt},
        {"the largest counts",
         utc(2020, 1, 1),
         {largest, largest, largest, largest, largest},
         std::nullopt,
         std::nullopt},
        {"the smallest counts",
         utc(2020, 1, 1),
         {smallest, smallest, smallest, smallest, smallest},
         std::nullopt,
         std::nullopt},
        {"days past the reach", utc(2020, 1, 1), {0, 0, 25'000'000, 0, 0}, std::nullopt, std::nullopt},
        {"seconds past the reach",
         utc(2020, 1, 1),
         {0, 0, 0, 2'000'000'000'000, 0},
         std::nullopt,
         std::nullopt},
        // A point on the way counts: years out and hours back in.
        {"out of reach on the way",
         utc(2020, 1, 1),
         {40'000, 0, 0, -40'000 * 8'766 * hour, 0},
         std::nullopt,
         std::nullopt},
        {"from the last instant",
         yvo::time::calendar_reach_last(),
         {0, 0, 0, 0, 1},
         std::nullopt,
         timespec{yvo::time::calendar_reach_last().tv_sec, 999'999'998}},
        {"from beyond the reach", timespec{largest, 0}, {}, std::nullopt, std::nullopt},
    };
    for (const auto & c : cases) {
        EXPECT_EQ(add_offset(c.from, c.offset), c.added) << c.what;
        EXPECT_EQ(subtract_offset(c.from, c.offset), c.subtracted) << c.what;
    }
}

TEST(calendar_offset, reach_spans_the_sixteen_bit_years)
{
    EXPECT_EQ(yvo::time::calendar_reach_first(), utc(-32'767, 1, 1));
    EXPECT_EQ(yvo::time::calendar_reach_last(),
              (timespec{utc(32'767, 12, 31, 23, 59, 59).tv_sec, 999'999'999}));
    EXPECT_TRUE(yvo::time::within_calendar_reach(utc(-32'767, 1, 1)));
    EXPECT_FALSE(yvo::time::within_calendar_reach(timespec{utc(-32'767, 1, 1).tv_sec - 1, 999'999'999}));
    EXPECT_FALSE(yvo::time::within_calendar_reach(timespec::null()));
}

} // namespace YVO_FILE_ID
