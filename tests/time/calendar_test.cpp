#include "civil_time.hpp"

#include "time/gregorian_iterator.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace YVO_FILE_ID {

using yvo::time::duration;
using yvo::time::gregorian_iterator;
using yvo::time::operator+;
using yvo::time::operator-;

duration years(std::int64_t n)
{
    return {n, 0, 0, 0, 0};
}
duration months(std::int64_t n)
{
    return {0, n, 0, 0, 0};
}
duration days(std::int64_t n)
{
    return {0, 0, n, 0, 0};
}

TEST(calendar, month_steps_lower_the_day_to_the_month_end)
{
    EXPECT_EQ(utc(2024, 1, 31, 10) + months(1), utc(2024, 2, 29, 10));
    EXPECT_EQ(utc(2023, 1, 31) - months(1), utc(2022, 12, 31));
    EXPECT_EQ(utc(2024, 11, 15, 1, 2, 3, 4) + months(14), utc(2026, 1, 15, 1, 2, 3, 4));
    EXPECT_EQ(utc(2024, 1, 15) - months(25), utc(2021, 12, 15));
}

TEST(calendar, days_field_selects_the_current_day_without_adding_days)
{
    EXPECT_EQ((utc(2024, 1, 31, 10) + duration{0, 1, 2, 0, 0}), utc(2024, 2, 29, 10));
}

TEST(calendar, year_steps)
{
    EXPECT_EQ(utc(2024, 2, 29) + years(4), utc(2028, 2, 29));
    EXPECT_EQ(utc(2024, 2, 29) + years(1), utc(2025, 2, 28));
    EXPECT_EQ(utc(2024, 2, 29) - years(1), utc(2023, 2, 28));
}

TEST(calendar, day_and_time_steps)
{
    EXPECT_EQ(utc(2024, 2, 28, 23, 59) + days(2), utc(2024, 3, 1, 23, 59));
    EXPECT_EQ(utc(1970, 1, 1) - days(1), utc(1969, 12, 31));
    EXPECT_EQ((utc(2024, 1, 1) + duration{0, 0, 0, 90'000, 5}), utc(2024, 1, 2, 1, 0, 0, 5));
    EXPECT_EQ((utc(2024, 1, 1) - duration{0, 0, 0, 0, 1}), utc(2023, 12, 31, 23, 59, 59, 999'999'999));
}

TEST(calendar, zero_duration_returns_the_timestamp)
{
    for (const yvo::timespec t : {yvo::timespec::null(), yvo::timespec{}, utc(2024, 5, 17, 1)}) {
        EXPECT_EQ(t + duration{}, t);
        EXPECT_EQ(t - duration{}, t);
    }
}

TEST(calendar, iterator_comes_back_to_the_anchor_day)
{
    gregorian_iterator it(utc(2024, 1, 31), months(1));
    EXPECT_EQ(it.anchor_day(), 31);
    const yvo::timespec expected[] = {utc(2024, 2, 29), utc(2024, 3, 31), utc(2024, 4, 30), utc(2024, 5, 31)};
    for (const auto & e : expected) {
        it.advance(1);
        EXPECT_EQ(it.current(), e);
    }
}

TEST(calendar, advance_to_stops_at_the_last_position_not_after_target)
{
    struct row
    {
        yvo::timespec start;
        duration step;
        yvo::timespec target;
        yvo::timespec expected;
    };
    const row rows[] = {
        {utc(2024, 1, 31), months(1), utc(2024, 7, 30), utc(2024, 6, 30)},
        {utc(2024, 1, 31), months(1), utc(2024, 7, 31), utc(2024, 7, 31)},
        {utc(2000, 2, 29), years(1), utc(2024, 2, 28), utc(2023, 2, 28)},
        {utc(2000, 2, 29), years(4), utc(2024, 3, 1), utc(2024, 2, 29)},
        {utc(2024, 1, 1, 6), days(7), utc(2024, 3, 1), utc(2024, 2, 26, 6)},
        {utc(2024, 1, 1), duration{0, 0, 0, 900, 0}, utc(2024, 1, 1, 13, 59, 59), utc(2024, 1, 1, 13, 45)},
        {utc(2024, 1, 1), duration{0, 0, 0, 0, 333}, utc(2024, 1, 1, 0, 0, 1),
         utc(2024, 1, 1, 0, 0, 0, 999'999'999)},
        {utc(2024, 1, 1), months(1), utc(2023, 1, 15), utc(2023, 1, 1)},
    };
    for (const auto & r : rows) {
        gregorian_iterator it(r.start, r.step);
        it.advance_to(r.target);
        EXPECT_EQ(it.current(), r.expected) << r.expected.tv_sec;
    }
}

TEST(calendar, advance_to_returns_its_estimate)
{
    gregorian_iterator it(utc(2024, 1, 1), days(1));
    EXPECT_EQ(it.advance_to(utc(2024, 1, 11, 12)), 10);
}

// A run that never moves forward must not loop for ever.
TEST(calendar, advance_to_with_a_backward_or_empty_step_stays)
{
    for (const duration step :
         {months(-1), days(-2), duration{0, 0, 0, -1, 0}, duration{0, 0, 0, 1, -1'000'000'000}}) {
        gregorian_iterator it(utc(2024, 1, 1), step);
        EXPECT_EQ(it.advance_to(utc(2025, 1, 1)), 0);
        EXPECT_EQ(it.current(), utc(2024, 1, 1));
    }
}

TEST(calendar, advance_to_far_beyond_the_calendar_terminates)
{
    gregorian_iterator it(utc(2024, 1, 1), years(1));
    it.advance_to(yvo::timespec{std::numeric_limits<std::int64_t>::max(), 0});
    EXPECT_LE(it.current(), (yvo::timespec{std::numeric_limits<std::int64_t>::max(), 0}));
    EXPECT_GE(it.current(), (yvo::timespec{1704067200, 0}));
    // Days need no civil year: the run gets to the last midnight.
    gregorian_iterator back(yvo::timespec{1704067200, 0}, days(1));
    back.advance_to(yvo::timespec{std::numeric_limits<std::int64_t>::max(), 999'999'999});
    EXPECT_EQ(back.current(), (yvo::timespec{9223372036854720000, 0}));
}

// Distances whose step count does not fit 64 bits, or that lie behind
// current, are jumped, never walked one step at a time (which would not end).
TEST(calendar, advance_to_far_targets_ends_on_the_exact_position)
{
    struct row
    {
        yvo::timespec start;
        duration step;
        yvo::timespec target;
        yvo::timespec expected;
        std::int64_t estimate;
    };
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const row rows[] = {
        // 1 ns towards a point 10^10 s away: 10^19 steps, more than 64 bits hold.
        {{1704067200, 0}, duration{0, 0, 0, 0, 1}, {11704067200, 0}, {11704067200, 0}, max},
        {{1704067200, 0},
         duration{0, 0, 0, 0, 3},
         {11704067200, 0},
         {11704067199, 999'999'999},
         3333333333333333333},
        // 1 ns towards a point 1000 s back: 10^12 steps backwards.
        {{1704067200, 0}, duration{0, 0, 0, 0, 1}, {1704066200, 5}, {1704066200, 5}, -1000000000000 + 5},
        // {1 s, 0.5 s}: the nanosecond product of a jump does not wrap.
        {{0, 0},
         duration{0, 0, 0, 1, 500'000'000},
         {9'000'000'000'000'000'001, 0},
         {9'000'000'000'000'000'000, 0},
         6'000'000'000'000'000'000},
        // A month step 1000 years back, 2024-01-01 to 1024-01-01.
        {{1704067200, 0}, duration{0, 1}, {-29852928000, 0}, {-29852928000, 0}, -12001},
    };
    for (const auto & r : rows) {
        gregorian_iterator it(r.start, r.step);
        EXPECT_EQ(it.advance_to(r.target), r.estimate) << r.target.tv_sec;
        EXPECT_EQ(it.current(), r.expected) << r.target.tv_sec;
    }
}

} // namespace YVO_FILE_ID
