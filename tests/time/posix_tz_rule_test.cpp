#include "time/posix_tz_rule.hpp"

#include "time/civil.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::util;
using change = posix_tz_rule::change_day;
using form = change::form;

constexpr std::int64_t hour = 3600;

change month_week(int month, int week, int weekday, std::int64_t time = 2 * hour)
{
    return {form::month_week_weekday, month, week, weekday, time};
}

posix_tz_rule with_summer(std::int64_t standard, std::int64_t summer, change start, change end)
{
    return {standard, posix_tz_rule::summer_time{summer, start, end}};
}

zone_period period_at(const posix_tz_rule & rule, std::int64_t instant)
{
    return posix_tz_schedule{rule}.period_at(instant);
}

struct period_case
{
    const posix_tz_rule & rule;
    std::int64_t instant;
    zone_period period;
};

template <std::size_t N> void expect_periods(const period_case (&cases)[N])
{
    for (const auto & c : cases)
        EXPECT_EQ(period_at(c.rule, c.instant), c.period) << c.instant;
}

std::int64_t at(int year, unsigned month, unsigned day, std::int64_t hours = 0, std::int64_t minutes = 0)
{
    return yvo::time::detail::days_from_civil(static_cast<std::int16_t>(year), month, day) * 86'400 +
           hours * hour + minutes * 60;
}

TEST(posix_tz_rule, the_forms_zone_files_end_with)
{
    const struct
    {
        const char * text;
        posix_tz_rule rule;
    } cases[] = {
        {"EST5EDT,M3.2.0,M11.1.0",
         with_summer(-5 * hour, -4 * hour, month_week(3, 2, 0), month_week(11, 1, 0))},
        {"CET-1CEST,M3.5.0,M10.5.0/3",
         with_summer(hour, 2 * hour, month_week(3, 5, 0), month_week(10, 5, 0, 3 * hour))},
        // Numeric names, and changes at the midnight that ends a Saturday.
        {"<-04>4<-03>,M9.1.6/24,M4.1.6/24",
         with_summer(-4 * hour, -3 * hour, month_week(9, 1, 6, 24 * hour), month_week(4, 1, 6, 24 * hour))},
        // Signed and longer than a day.
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
         with_summer(-2 * hour, -hour, month_week(3, 5, 0, -hour), month_week(10, 5, 0, 0))},
        {"EET-2EEST,M3.4.4/50,M10.4.4/50",
         with_summer(2 * hour, 3 * hour, month_week(3, 4, 4, 50 * hour), month_week(10, 4, 4, 50 * hour))},
        {"XXX3YYY,M3.2.0/-167:59:59,M11.1.0/167",
         with_summer(-3 * hour, -2 * hour, month_week(3, 2, 0, -(167 * hour + 59 * 60 + 59)),
                     month_week(11, 1, 0, 167 * hour))},
        // Offsets with minutes and an explicit summer offset.
        {"<+0545>-5:45", {5 * hour + 45 * 60, std::nullopt}},
        {"AAA-1BBB-3,M3.5.0,M10.5.0", with_summer(hour, 3 * hour, month_week(3, 5, 0), month_week(10, 5, 0))},
        {"AAA+10:30BBB+9:15:10,M3.5.0,M10.5.0",
         with_summer(-(10 * hour + 30 * 60), -(9 * hour + 15 * 60 + 10), month_week(3, 5, 0),
                     month_week(10, 5, 0))},
        {"JST-9", {9 * hour, std::nullopt}},
        {"UTC0", {0, std::nullopt}},
        // Days of the year, without and with 29 February.
        {"AAA3BBB,J60/1,300",
         with_summer(-3 * hour, -2 * hour, {form::julian_without_leap_day, 0, 0, 60, hour},
                     {form::zero_based, 0, 0, 300, 2 * hour})},
        {"EST5EDT,0/0,J365/25", with_summer(-5 * hour, -4 * hour, {form::zero_based, 0, 0, 0, 0},
                                            {form::julian_without_leap_day, 0, 0, 365, 25 * hour})},
    };
    for (const auto & c : cases) {
        const auto parsed = parse_posix_tz_rule(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.rule) << c.text;
    }
}

TEST(posix_tz_rule, texts_that_are_not_rules)
{
    for (const char * text : {"",
                              "EST",
                              "E5",
                              "<>5",
                              "EST5EDT",
                              "EST5EDT,M3.2.0",
                              "EST5EDT,M13.1.0,M11.1.0",
                              "EST5EDT,M0.1.0,M11.1.0",
                              "EST5EDT,M3.6.0,M11.1.0",
                              "EST5EDT,M3.0.0,M11.1.0",
                              "EST5EDT,M3.2.7,M11.1.0",
                              "EST25",
                              "EST5:60",
                              "EST5:00:60",
                              "EST5EDT,J0,J365",
                              "EST5EDT,366,1",
                              "EST5EDT,M3.2.0/168,M11.1.0",
                              "EST5EDT,M3.2.0,M11.1.0x",
                              "EST5EDT,M3.2.0,M11.1.0,",
                              "EST5 EDT",
                              "EST5EDT;M3.2.0,M11.1.0",
                              "<-04>4<-03",
                              "EST-"}) {
        EXPECT_FALSE(parse_posix_tz_rule(text).has_value()) << text;
    }
}

TEST(posix_tz_rule, periods_of_the_years_to_come)
{
    const auto new_york = *parse_posix_tz_rule("EST5EDT,M3.2.0,M11.1.0");
    const auto paris = *parse_posix_tz_rule("CET-1CEST,M3.5.0,M10.5.0/3");
    const auto sydney = *parse_posix_tz_rule("AEST-10AEDT,M10.1.0,M4.1.0/3");
    const auto santiago = *parse_posix_tz_rule("<-04>4<-03>,M9.1.6/24,M4.1.6/24");
    const auto nuuk = *parse_posix_tz_rule("<-02>2<-01>,M3.5.0/-1,M10.5.0/0");
    const auto gaza = *parse_posix_tz_rule("EET-2EEST,M3.4.4/50,M10.4.4/50");
    const period_case cases[] = {
        // Second Sunday of March and first of November, at 2:00 local.
        {new_york, at(2038, 7, 1, 12), {at(2038, 3, 14, 7), at(2038, 11, 7, 6), -4 * hour}},
        {new_york, at(2038, 1, 1), {at(2037, 11, 1, 6), at(2038, 3, 14, 7), -5 * hour}},
        {new_york, at(2038, 3, 14, 7) - 1, {at(2037, 11, 1, 6), at(2038, 3, 14, 7), -5 * hour}},
        {new_york, at(2100, 7, 1), {at(2100, 3, 14, 7), at(2100, 11, 7, 6), -4 * hour}},
        // Last Sundays of March and October, at 1:00 UTC both.
        {paris, at(2040, 7, 1), {at(2040, 3, 25, 1), at(2040, 10, 28, 1), 2 * hour}},
        {paris, at(2040, 12, 31, 23), {at(2040, 10, 28, 1), at(2041, 3, 31, 1), hour}},
        // Summer across the new year.
        {sydney, at(2040, 1, 1), {at(2039, 10, 1, 16), at(2040, 3, 31, 16), 11 * hour}},
        {sydney, at(2040, 6, 1), {at(2040, 3, 31, 16), at(2040, 10, 6, 16), 10 * hour}},
        {sydney, at(2040, 12, 31), {at(2040, 10, 6, 16), at(2041, 4, 6, 16), 11 * hour}},
        // At the midnight that ends the first Saturday of September / April.
        {santiago, at(2040, 1, 1), {at(2039, 9, 4, 4), at(2040, 4, 8, 3), -3 * hour}},
        {santiago, at(2040, 6, 1), {at(2040, 4, 8, 3), at(2040, 9, 2, 4), -4 * hour}},
        // An hour before the day begins, and at its first instant.
        {nuuk, at(2040, 7, 1), {at(2040, 3, 25, 1), at(2040, 10, 28, 1), -hour}},
        // Fifty hours after the start of the fourth Thursday: a Saturday.
        {gaza, at(2040, 7, 1), {at(2040, 3, 24, 0), at(2040, 10, 26, 23), 3 * hour}},
    };
    expect_periods(cases);
}

TEST(posix_tz_rule, days_of_the_year_and_summer_all_year)
{
    // J60 is 1 March in every year, J300 27 October; the zero-based 59 is
    // 29 February in a leap year, 299 then 26 October.
    const auto julian = *parse_posix_tz_rule("AAA0BBB,J60/0,J300/0");
    const auto zero_based = *parse_posix_tz_rule("AAA0BBB,59/0,299/0");
    EXPECT_EQ(period_at(julian, at(2040, 7, 1)), (zone_period{at(2040, 3, 1), at(2040, 10, 26, 23), hour}));
    EXPECT_EQ(period_at(julian, at(2041, 7, 1)), (zone_period{at(2041, 3, 1), at(2041, 10, 26, 23), hour}));
    EXPECT_EQ(period_at(zero_based, at(2040, 7, 1)),
              (zone_period{at(2040, 2, 29), at(2040, 10, 25, 23), hour}));
    EXPECT_EQ(period_at(zero_based, at(2041, 7, 1)),
              (zone_period{at(2041, 3, 1), at(2041, 10, 26, 23), hour}));

    // Summer time that ends when it starts again: one offset all year.
    const auto always = *parse_posix_tz_rule("EST5EDT,0/0,J365/25");
    for (const std::int64_t instant :
         {at(2040, 1, 1, 5) - 1, at(2040, 1, 1, 5), at(2040, 7, 1), at(2041, 1, 1, 4)})
        EXPECT_EQ(period_at(always, instant).offset, -4 * hour) << instant;

    const auto tokyo = *parse_posix_tz_rule("JST-9");
    EXPECT_EQ(period_at(tokyo, at(2100, 1, 1)),
              (zone_period{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                           9 * hour}));
}

// The schedule lists the changes of 2000 to 2399; other years are moved
// into it by whole 400-year cycles, on whose edges periods run across.
TEST(posix_tz_rule, every_400_years_the_same_changes)
{
    const auto new_york = *parse_posix_tz_rule("EST5EDT,M3.2.0,M11.1.0");
    const auto sydney = *parse_posix_tz_rule("AEST-10AEDT,M10.1.0,M4.1.0/3");
    const period_case cases[] = {
        {new_york, at(2399, 12, 31, 23), {at(2399, 11, 7, 6), at(2400, 3, 12, 7), -5 * hour}},
        {new_york, at(2400, 1, 1), {at(2399, 11, 7, 6), at(2400, 3, 12, 7), -5 * hour}},
        {new_york, at(2400, 7, 1), {at(2400, 3, 12, 7), at(2400, 11, 5, 6), -4 * hour}},
        {sydney, at(1999, 12, 31, 23), {at(1999, 10, 2, 16), at(2000, 4, 1, 16), 11 * hour}},
        {sydney, at(2000, 1, 1), {at(1999, 10, 2, 16), at(2000, 4, 1, 16), 11 * hour}},
        {sydney, at(2400, 1, 1), {at(2399, 10, 2, 16), at(2400, 4, 1, 16), 11 * hour}},
        {sydney, at(2800, 1, 1), {at(2799, 10, 2, 16), at(2800, 4, 1, 16), 11 * hour}},
        {sydney, at(1970, 1, 1), {at(1969, 10, 4, 16), at(1970, 4, 4, 16), 11 * hour}},
        {sydney, at(9999, 6, 1), {at(9999, 4, 3, 16), at(9999, 10, 2, 16), 10 * hour}},
        {new_york, at(32765, 7, 1), {at(32765, 3, 14, 7), at(32765, 11, 7, 6), -4 * hour}},
        {new_york, at(-32765, 12, 31, 23), {at(-32765, 11, 4, 6), at(-32764, 3, 9, 7), -5 * hour}},
    };
    expect_periods(cases);

    // Every instant has a period that holds it, out to the ends of int64.
    const posix_tz_schedule schedule{new_york};
    for (const std::int64_t instant :
         {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
          std::int64_t{-1'000'000'000'000'000}, std::int64_t{1'000'000'000'000'000}}) {
        const zone_period period = schedule.period_at(instant);
        EXPECT_LE(period.begin, instant);
        EXPECT_TRUE(instant < period.end || period.end == std::numeric_limits<std::int64_t>::max())
            << instant;
        EXPECT_TRUE(period.offset == -5 * hour || period.offset == -4 * hour) << instant;
    }
}

} // namespace YVO_FILE_ID
