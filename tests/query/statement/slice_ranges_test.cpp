#include "time/civil_time.hpp"

#include "query/statement/slice_ranges.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace YVO_FILE_ID {

using namespace yvo::time;
using yvo::query::slice_ranges;
using yvo::query::time_ranges_spec;

constexpr std::int64_t hour_ns = 3'600'000'000'000;

interval days(int y1, int m1, int d1, int y2, int m2, int d2)
{
    return {utc(y1, m1, d1), utc(y2, m2, d2)};
}

time_ranges_spec over(interval range)
{
    time_ranges_spec clause;
    clause.ranges.push_back(range);
    return clause;
}

time_ranges_spec with_datepart(interval range, datepart part, relationship r, int value)
{
    time_ranges_spec clause = over(range);
    clause.datepart = {part, r, value};
    return clause;
}

TEST(slice_ranges, no_filter_gives_nothing)
{
    EXPECT_TRUE(slice_ranges(over(days(2024, 1, 1, 2024, 2, 1))).empty());
}

TEST(slice_ranges, month_ranges_wrap_past_december)
{
    time_ranges_spec clause = over(days(2023, 10, 15, 2024, 3, 10));
    clause.months = {{11, 2}};
    EXPECT_EQ(slice_ranges(clause), (interval_list{days(2023, 11, 1, 2024, 3, 1)}));
}

TEST(slice_ranges, weekday_ranges_join_touching_days)
{
    time_ranges_spec clause = over(days(2024, 1, 1, 2024, 1, 8)); // Monday to Monday
    clause.weekdays = {{1, 5}};
    EXPECT_EQ(slice_ranges(clause), (interval_list{days(2024, 1, 1, 2024, 1, 6)}));

    clause.ranges = {days(2024, 1, 1, 2024, 1, 15)};
    EXPECT_EQ(slice_ranges(clause),
              (interval_list{days(2024, 1, 1, 2024, 1, 6), days(2024, 1, 8, 2024, 1, 13)}));

    clause.weekdays = {{5, 1}}; // Friday to Monday
    EXPECT_EQ(slice_ranges(clause), (interval_list{days(2024, 1, 1, 2024, 1, 2), days(2024, 1, 5, 2024, 1, 9),
                                                   days(2024, 1, 12, 2024, 1, 15)}));
}

TEST(slice_ranges, time_of_day_windows)
{
    time_ranges_spec clause = over(days(2024, 1, 1, 2024, 1, 15));
    clause.weekdays = {{1, 5}};
    clause.time_windows = {{9 * hour_ns + hour_ns / 2, 16 * hour_ns}};
    const interval_list pieces = slice_ranges(clause);
    ASSERT_EQ(pieces.size(), 10u);
    EXPECT_EQ(pieces.front(), (interval{utc(2024, 1, 1, 9, 30), utc(2024, 1, 1, 16)}));
    EXPECT_EQ(pieces.back(), (interval{utc(2024, 1, 12, 9, 30), utc(2024, 1, 12, 16)}));
    for (const interval & p : pieces)
        EXPECT_EQ(p.end.tv_sec - p.begin.tv_sec, 6 * 3600 + 1800);

    clause.time_windows = {{16 * hour_ns, 9 * hour_ns}};
    EXPECT_TRUE(slice_ranges(clause).empty());
}

TEST(slice_ranges, windows_are_cut_by_the_range)
{
    time_ranges_spec clause = over({utc(2024, 1, 1, 12), utc(2024, 1, 2, 10)});
    clause.time_windows = {{9 * hour_ns, 16 * hour_ns}};
    EXPECT_EQ(slice_ranges(clause), (interval_list{{utc(2024, 1, 1, 12), utc(2024, 1, 1, 16)},
                                                   {utc(2024, 1, 2, 9), utc(2024, 1, 2, 10)}}));
}

TEST(slice_ranges, range_inside_a_disallowed_day_gives_nothing)
{
    time_ranges_spec clause = over({utc(2024, 1, 6, 10), utc(2024, 1, 6, 12)}); // a Saturday
    clause.weekdays = {{1, 5}};
    EXPECT_TRUE(slice_ranges(clause).empty());
}

TEST(slice_ranges, datepart_day_of_month)
{
    EXPECT_EQ(
        slice_ranges(with_datepart(days(2024, 1, 1, 2024, 5, 1), datepart::day, relationship::equal, 31)),
        (interval_list{days(2024, 1, 31, 2024, 2, 1), days(2024, 3, 31, 2024, 4, 1)}));
    EXPECT_EQ(
        slice_ranges(with_datepart(days(2024, 2, 1, 2024, 3, 1), datepart::day, relationship::greater, 27)),
        (interval_list{days(2024, 2, 28, 2024, 3, 1)}));
}

TEST(slice_ranges, datepart_month)
{
    const interval year = days(2024, 1, 1, 2025, 1, 1);
    EXPECT_EQ(slice_ranges(with_datepart(year, datepart::month, relationship::not_equal, 1)),
              (interval_list{days(2024, 2, 1, 2025, 1, 1)}));
    EXPECT_EQ(slice_ranges(with_datepart(year, datepart::month, relationship::not_equal, 12)),
              (interval_list{days(2024, 1, 1, 2024, 12, 1)}));
    EXPECT_EQ(slice_ranges(with_datepart(year, datepart::month, relationship::less, 3)),
              (interval_list{days(2024, 1, 1, 2024, 3, 1)}));
    EXPECT_TRUE(slice_ranges(with_datepart(year, datepart::month, relationship::less, 1)).empty());
    EXPECT_TRUE(slice_ranges(with_datepart(year, datepart::month, relationship::greater, 12)).empty());
}

TEST(slice_ranges, datepart_weekday_counts_monday_as_one)
{
    const interval weeks = days(2024, 1, 1, 2024, 1, 15);
    EXPECT_EQ(slice_ranges(with_datepart(weeks, datepart::weekday, relationship::equal, 7)),
              (interval_list{days(2024, 1, 7, 2024, 1, 8), days(2024, 1, 14, 2024, 1, 15)}));
    EXPECT_EQ(slice_ranges(with_datepart(weeks, datepart::weekday, relationship::not_equal, 1)),
              (interval_list{days(2024, 1, 2, 2024, 1, 8), days(2024, 1, 9, 2024, 1, 15)}));
    EXPECT_EQ(slice_ranges(with_datepart(weeks, datepart::weekday, relationship::not_equal, 7)),
              (interval_list{days(2024, 1, 1, 2024, 1, 7), days(2024, 1, 8, 2024, 1, 14)}));
}

// The weekday names give Sunday as 0 (sun, sunday), as the weekday ranges
// count it: compared, it is the Sunday of DATEPART, 7.
TEST(slice_ranges, datepart_weekday_zero_is_sunday)
{
    const interval weeks = days(2024, 1, 1, 2024, 1, 15);
    const interval_list sundays{days(2024, 1, 7, 2024, 1, 8), days(2024, 1, 14, 2024, 1, 15)};
    const interval_list monday_to_saturday{days(2024, 1, 1, 2024, 1, 7), days(2024, 1, 8, 2024, 1, 14)};
    struct weekday_case
    {
        relationship compared;
        interval_list selected;
    };
    for (const auto & [compared, selected] :
         {weekday_case{relationship::equal, sundays},
          weekday_case{relationship::not_equal, monday_to_saturday},
          weekday_case{relationship::less, monday_to_saturday},
          weekday_case{relationship::less_equal, {weeks}}, weekday_case{relationship::greater, {}},
          weekday_case{relationship::greater_equal, sundays}}) {
        EXPECT_EQ(slice_ranges(with_datepart(weeks, datepart::weekday, compared, 0)), selected)
            << static_cast<int>(compared);
        EXPECT_EQ(slice_ranges(with_datepart(weeks, datepart::weekday, compared, 7)), selected)
            << static_cast<int>(compared);
    }
}

TEST(slice_ranges, datepart_year)
{
    const interval span = days(2023, 6, 1, 2025, 6, 1);
    EXPECT_EQ(slice_ranges(with_datepart(span, datepart::year, relationship::equal, 2024)),
              (interval_list{days(2024, 1, 1, 2025, 1, 1)}));
    EXPECT_TRUE(slice_ranges(with_datepart(span, datepart::year, relationship::greater, 2030)).empty());
    EXPECT_EQ(slice_ranges(with_datepart(span, datepart::year, relationship::less, 2024)),
              (interval_list{days(2023, 6, 1, 2024, 1, 1)}));
    EXPECT_EQ(slice_ranges(with_datepart(span, datepart::year, relationship::greater_equal, 2025)),
              (interval_list{days(2025, 1, 1, 2025, 6, 1)}));
    EXPECT_EQ(slice_ranges(with_datepart(span, datepart::year, relationship::not_equal, 2024)),
              (interval_list{days(2023, 6, 1, 2024, 1, 1), days(2025, 1, 1, 2025, 6, 1)}));
}

// Comparison values far outside their domain select within the domain only,
// and never build unbounded sets or overflow.
TEST(slice_ranges, datepart_values_outside_their_domain)
{
    const interval year = days(2024, 1, 1, 2025, 1, 1);
    EXPECT_TRUE(slice_ranges(with_datepart(year, datepart::month, relationship::equal, 13)).empty());
    EXPECT_EQ(slice_ranges(with_datepart(year, datepart::month, relationship::less, 2'000'000'000)),
              (interval_list{year}));
    EXPECT_TRUE(slice_ranges(with_datepart(year, datepart::day, relationship::equal, -5)).empty());
    EXPECT_TRUE(slice_ranges(with_datepart(year, datepart::weekday, relationship::greater, 7)).empty());
    EXPECT_TRUE(slice_ranges(with_datepart(year, datepart::year, relationship::equal, 100'000)).empty());
    EXPECT_EQ(slice_ranges(with_datepart(year, datepart::year, relationship::less, 2'147'483'647)),
              (interval_list{year}));
    EXPECT_TRUE(
        slice_ranges(with_datepart(year, datepart::year, relationship::greater, 2'147'483'647)).empty());
    EXPECT_TRUE(slice_ranges(with_datepart(year, static_cast<datepart>(2), relationship::equal, 1)).empty());
}

TEST(slice_ranges, month_and_weekday_values_outside_their_domain_are_refused)
{
    time_ranges_spec months = over(days(2024, 1, 1, 2025, 1, 1));
    months.months = {{3, 13}};
    EXPECT_THROW(slice_ranges(months), std::invalid_argument);
    months.months = {{0, 3}};
    EXPECT_THROW(slice_ranges(months), std::invalid_argument);

    time_ranges_spec weekdays = over(days(2024, 1, 1, 2025, 1, 1));
    weekdays.weekdays = {{1, 7}};
    EXPECT_THROW(slice_ranges(weekdays), std::invalid_argument);
    weekdays.weekdays = {{255, 2}};
    EXPECT_THROW(slice_ranges(weekdays), std::invalid_argument);
}

TEST(slice_ranges, ranges_are_sliced_in_order_without_merging)
{
    time_ranges_spec clause;
    clause.ranges = {days(2024, 3, 1, 2024, 5, 1), days(2024, 1, 1, 2024, 3, 15)};
    clause.months = {{2, 3}};
    EXPECT_EQ(slice_ranges(clause),
              (interval_list{days(2024, 3, 1, 2024, 4, 1), days(2024, 2, 1, 2024, 3, 15)}));
}

} // namespace YVO_FILE_ID
