#include "civil_time.hpp"

#include "time/rounding.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace YVO_FILE_ID {

using yvo::time::duration;
using yvo::time::round_down;
using yvo::time::round_down_wrt_start;

TEST(rounding, to_a_grid_anchored_at_the_epoch)
{
    const yvo::timespec t = utc(2024, 5, 17, 13, 45, 10, 500'000'000);
    EXPECT_EQ(round_down(t, duration{0, 3}), utc(2024, 4, 1));
    EXPECT_EQ(round_down(t, duration{1}), utc(2024, 1, 1));
    EXPECT_EQ(round_down(t, duration{0, 0, 1}), utc(2024, 5, 17));
    EXPECT_EQ(round_down(t, duration{0, 0, 0, 900}), utc(2024, 5, 17, 13, 45));
    EXPECT_EQ(round_down(t, duration{0, 0, 0, 0, 1'000'000}), utc(2024, 5, 17, 13, 45, 10, 500'000'000));
    EXPECT_EQ(round_down(t, duration{0, 24}), utc(2024, 1, 1));
    EXPECT_EQ(round_down(utc(2023, 7, 4), duration{0, 24}), utc(2022, 1, 1));
    EXPECT_EQ(round_down(utc(2024, 11, 30), duration{0, 3}), utc(2024, 10, 1));
    EXPECT_EQ(round_down(t, duration{10}), utc(2020, 1, 1));
    EXPECT_EQ(round_down(t, duration{0, 0, 7}), utc(2024, 5, 16)); // 7-day grid from Thursday 1970-01-01
}

TEST(rounding, mixed_duration_is_refused)
{
    const yvo::timespec t = utc(2024, 5, 17);
    const duration mixed{0, 1, 0, 3600, 0};
    try {
        round_down(t, mixed);
        FAIL();
    } catch (const std::runtime_error & e) {
        EXPECT_STREQ(e.what(), "cannot handle a duration with both date and time");
    }
    EXPECT_THROW(round_down_wrt_start(t, mixed, utc(2024, 1, 1)), std::runtime_error);
}

TEST(rounding, null_timestamp_and_zero_duration_pass_through)
{
    EXPECT_EQ(round_down(yvo::timespec::null(), duration{0, 1}), yvo::timespec::null());
    EXPECT_EQ(round_down_wrt_start(yvo::timespec::null(), duration{0, 1}, {}), yvo::timespec::null());
    EXPECT_EQ(round_down(utc(2024, 5, 17, 1), duration{}), utc(2024, 5, 17, 1));
    EXPECT_EQ(round_down_wrt_start(utc(2024, 5, 17, 1), duration{}, utc(2024, 1, 1)), utc(2024, 5, 17, 1));
}

// Grids of zero length (fields that cancel) must not divide by zero.
TEST(rounding, grids_that_cancel_out_leave_the_timestamp)
{
    const yvo::timespec t = utc(2024, 5, 17, 1);
    EXPECT_EQ(round_down(t, duration{-1, 12}), t);
    EXPECT_EQ(round_down(t, duration{0, 0, 0, 1, -1'000'000'000}), t);
    EXPECT_EQ(round_down_wrt_start(t, duration{-1, 12}, utc(2024, 1, 1)), t);
    EXPECT_EQ(round_down_wrt_start(t, duration{0, 0, 0, 1, -1'000'000'000}, utc(2024, 1, 1)), t);
}

// Before 1970 the grid goes on below the epoch: the result is the grid point
// at or before t, never one after it (a truncating remainder would round
// toward the epoch, and a floored subtraction would give the epoch itself).
TEST(rounding, before_the_epoch_rounds_down_on_the_same_grid)
{
    struct row
    {
        yvo::timespec t;
        duration d;
        yvo::timespec expected;
    };
    const row rows[] = {
        {{-2, 500'000'000}, duration{0, 0, 0, 1}, {-2, 0}},
        {{-1, 0}, duration{0, 0, 0, 3600}, {-3600, 0}},
        {{-1, 0}, duration{0, 0, 0, -3600}, {-3600, 0}},
        {{-3600, 0}, duration{0, 0, 0, 3600}, {-3600, 0}},
        {{-1, 999'999'999}, duration{0, 0, 0, 0, 1}, {-1, 999'999'999}},
        {{-1, 999'999'999}, duration{0, 0, 0, 0, 1000}, {-1, 999'999'000}},
        {{-43200, 0}, duration{0, 0, 1}, {-86400, 0}},     // 1969-12-31T12:00 -> 1969-12-31
        {{-43200, 0}, duration{0, 0, 7}, {-604800, 0}},    // -> Thursday 1969-12-25
        {{-86400, 0}, duration{0, 0, 1}, {-86400, 0}},     // a midnight stays
        {{-19738800, 0}, duration{0, 3}, {-23760000, 0}},  // 1969-05-17T13:00 -> 1969-04-01
        {{-19738800, 0}, duration{0, 24}, {-63158400, 0}}, // -> 1968-01-01
        {{-19738800, 0}, duration{10}, {-315619200, 0}},   // -> 1960-01-01
        {{-43200, 0}, duration{0, 1}, {-2678400, 0}},      // 1969-12-31T12:00 -> 1969-12-01
    };
    for (const auto & r : rows) {
        EXPECT_EQ(round_down(r.t, r.d), r.expected) << r.t.tv_sec << " " << r.t.tv_nsec;
        EXPECT_EQ(round_down_wrt_start(r.t, r.d, yvo::timespec{}), r.expected)
            << r.t.tv_sec << " " << r.t.tv_nsec;
    }
}

TEST(rounding, relative_to_a_start)
{
    const yvo::timespec start = utc(2024, 1, 1, 6);
    EXPECT_EQ(round_down_wrt_start(utc(2024, 5, 17, 13, 45), duration{0, 0, 1}, start), utc(2024, 5, 17, 6));
    EXPECT_EQ(round_down_wrt_start(utc(2024, 5, 17, 5), duration{0, 0, 1}, start), utc(2024, 5, 16, 6));
    EXPECT_EQ(round_down_wrt_start(utc(2024, 1, 1, 10), duration{0, 0, 0, 7200}, utc(2024, 1, 1, 1, 30)),
              utc(2024, 1, 1, 9, 30));
    EXPECT_EQ(round_down_wrt_start(utc(2024, 5, 17), duration{0, 3}, utc(2024, 1, 15, 6)),
              utc(2024, 4, 15, 6));
    EXPECT_EQ(round_down_wrt_start(utc(2024, 4, 15, 5), duration{0, 3}, utc(2024, 1, 15, 6)),
              utc(2024, 1, 15, 6));
    EXPECT_EQ(round_down_wrt_start(utc(2027, 3, 1), duration{2}, utc(2024, 6, 1)), utc(2026, 6, 1));
    EXPECT_EQ(round_down_wrt_start(utc(2026, 5, 31), duration{2}, utc(2024, 6, 1)), utc(2024, 6, 1));
}

TEST(rounding, before_the_start_rounds_down_to_the_grid_below)
{
    EXPECT_EQ(round_down_wrt_start(utc(2024, 2, 20), duration{0, 3}, utc(2024, 6, 15)), utc(2023, 12, 15));
    EXPECT_EQ(round_down_wrt_start(utc(2024, 1, 10), duration{0, 0, 7}, utc(2024, 1, 15, 6)),
              utc(2024, 1, 8, 6));
    EXPECT_EQ(round_down_wrt_start(utc(2024, 1, 1, 0, 10), duration{0, 0, 0, 3600}, utc(2024, 1, 1, 1, 30)),
              utc(2023, 12, 31, 23, 30));
}

// A start before 1970 off a day boundary counts its days, months and years
// from the day that holds it, as a point before 1970 does: the truncated day
// is the next one there, which moved the grid a day (or to the 1st of the
// next month) away from the start, and put the bucket of a point after it.
TEST(rounding, before_1970_off_a_day_boundary_relative_to_a_start)
{
    const struct
    {
        yvo::timespec t;
        duration d;
        yvo::timespec start;
        yvo::timespec expected;
    } rows[] = {
        // WITH_START(AS RANGE, 7d) of a range from 1969-12-31T12:00.
        {utc(1969, 12, 31, 12), duration{0, 0, 7}, utc(1969, 12, 31, 12), utc(1969, 12, 31, 12)},
        {utc(1970, 1, 7, 11), duration{0, 0, 7}, utc(1969, 12, 31, 12), utc(1969, 12, 31, 12)},
        {utc(1970, 1, 7, 12), duration{0, 0, 7}, utc(1969, 12, 31, 12), utc(1970, 1, 7, 12)},
        {utc(1970, 1, 21, 13), duration{0, 0, 7}, utc(1969, 12, 31, 12), utc(1970, 1, 21, 12)},
        // A start and a point both before 1970.
        {utc(1969, 12, 20, 1), duration{0, 0, 7}, utc(1969, 12, 31, 12), utc(1969, 12, 17, 12)},
        {utc(1969, 12, 31, 11, 59, 59, 999'999'999), duration{0, 0, 1}, utc(1969, 12, 31, 12),
         utc(1969, 12, 30, 12)},
        // WITH_DAY_START(20:00, 1d): the start is 1970-01-01T20:00.
        {utc(1969, 12, 30, 18), duration{0, 0, 1}, utc(1970, 1, 1, 20), utc(1969, 12, 29, 20)},
        {utc(1969, 12, 30, 21), duration{0, 0, 1}, utc(1970, 1, 1, 20), utc(1969, 12, 30, 20)},
        // Months and years keep the start's own day, the 31st.
        {utc(1970, 1, 31, 13), duration{0, 1}, utc(1969, 12, 31, 12), utc(1970, 1, 31, 12)},
        {utc(1970, 1, 15), duration{0, 1}, utc(1969, 12, 31, 12), utc(1969, 12, 31, 12)},
        {utc(1969, 12, 31, 13), duration{0, 3}, utc(1969, 12, 31, 12), utc(1969, 12, 31, 12)},
        {utc(1970, 12, 31, 13), duration{1}, utc(1969, 12, 31, 12), utc(1970, 12, 31, 12)},
        {utc(1969, 12, 31, 11), duration{1}, utc(1969, 12, 31, 12), utc(1968, 12, 31, 12)},
        // Far before 1970 alike.
        {utc(1600, 5, 2), duration{0, 3}, utc(1600, 3, 1, 6), utc(1600, 3, 1, 6)},
        {utc(1600, 6, 1, 7), duration{0, 3}, utc(1600, 3, 1, 6), utc(1600, 6, 1, 6)},
    };
    for (const auto & r : rows)
        EXPECT_EQ(round_down_wrt_start(r.t, r.d, r.start), r.expected)
            << r.t.tv_sec << " " << r.d.years << "y " << r.d.months << "mon " << r.d.days << "d from "
            << r.start.tv_sec;
}

// A start late in the month keeps to the end of shorter months: the grid
// point is never after the rounded point.
TEST(rounding, start_on_a_late_day_keeps_to_month_ends)
{
    EXPECT_EQ(round_down_wrt_start(utc(2024, 3, 1), duration{0, 1}, utc(2024, 1, 31, 6)),
              utc(2024, 2, 29, 6));
    EXPECT_EQ(round_down_wrt_start(utc(2024, 2, 15), duration{0, 1}, utc(2024, 1, 31)), utc(2024, 1, 31));
    EXPECT_EQ(round_down_wrt_start(utc(2024, 4, 30, 7), duration{0, 1}, utc(2024, 1, 31, 6)),
              utc(2024, 4, 30, 6));
    EXPECT_EQ(round_down_wrt_start(utc(2025, 3, 1), duration{1}, utc(2024, 2, 29)), utc(2025, 2, 28));
    EXPECT_EQ(round_down_wrt_start(utc(2028, 3, 1), duration{1}, utc(2024, 2, 29)), utc(2028, 2, 29));
}

} // namespace YVO_FILE_ID
