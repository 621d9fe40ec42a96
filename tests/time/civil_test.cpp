#include "civil_time.hpp"

#include "time/civil.hpp"

#include <gtest/gtest.h>

namespace YVO_FILE_ID {

using namespace yvo::time;
using namespace yvo::time::detail;

TEST(civil, day_numbers_round_trip)
{
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11'017);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
    for (std::int64_t n : {-800'000, -719'468, -1, 0, 1, 19'782, 2'932'896}) {
        const year_month_day d = civil_from_days(n);
        EXPECT_EQ(days_from_civil(d), n) << n;
    }
    EXPECT_EQ(civil_from_days(19'860), (year_month_day{2024, 5, 17}));
}

TEST(civil, months_and_days_past_their_end_run_on)
{
    EXPECT_EQ(days_from_civil(2024, 13, 1), days_from_civil(2025, 1, 1));
    EXPECT_EQ(days_from_civil(2024, 2, 30), days_from_civil(2024, 3, 1));
    EXPECT_EQ(days_from_civil(2023, 2, 31), days_from_civil(2023, 3, 3));
}

TEST(civil, last_day_of_month_and_leap_years)
{
    EXPECT_EQ(last_day_of_month(2024, 2), 29);
    EXPECT_EQ(last_day_of_month(1900, 2), 28);
    EXPECT_EQ(last_day_of_month(2000, 2), 29);
    EXPECT_EQ(last_day_of_month(2023, 4), 30);
    EXPECT_EQ(last_day_of_month(2023, 12), 31);
    EXPECT_EQ(last_day_of_month(2023, 13), 0);
    EXPECT_EQ(last_day_of_month(2023, 0), 0);
}

TEST(civil, weekdays)
{
    EXPECT_EQ(weekday_of_day(0), 4);                            // Thursday
    EXPECT_EQ(weekday_of_day(-1), 3);                           // Wednesday
    EXPECT_EQ(weekday_of_day(days_from_civil(2024, 5, 19)), 0); // Sunday
}

TEST(civil, floor_and_truncated_days)
{
    EXPECT_EQ(floor_day(-1), -1);
    EXPECT_EQ(time_of_day(-1), 86'399);
    EXPECT_EQ(truncated_day({-1, 0}), 0);
    EXPECT_EQ(truncated_day({-86'400, 0}), -1);
    EXPECT_EQ(truncated_day({86'399, 1'000'000'000}), 1);
    EXPECT_EQ(to_ymd(utc(2024, 5, 17, 13, 45, 10)), (year_month_day{2024, 5, 17}));
    EXPECT_EQ(get_time_of_day(utc(2024, 5, 17, 13, 45, 10)), 13 * 3600 + 45 * 60 + 10);
}

TEST(civil, extreme_inputs_are_defined)
{
    // Outside the 16-bit years the result is unspecified but computed without
    // overflow (the sanitizer build traps on it).
    for (const std::int64_t n :
         {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        // Whatever the year, the month and day stay a calendar's.
        const year_month_day d = civil_from_days(n);
        EXPECT_GE(d.month, 1) << n;
        EXPECT_LE(d.month, 12) << n;
        EXPECT_GE(d.day, 1) << n;
        EXPECT_LE(d.day, 31) << n;
    }
    // The seconds and the whole seconds of the nanoseconds add modulo 2^64:
    // INT64_MIN - 9 223 372 036 wraps to 9 223 372 027 631 403 772.
    EXPECT_EQ(truncated_day(yvo::timespec::null()), 9'223'372'027'631'403'772 / 86'400);
    (void)days_from_civil(32'767, std::numeric_limits<std::int64_t>::max(),
                          std::numeric_limits<std::int64_t>::min());
}

} // namespace YVO_FILE_ID
