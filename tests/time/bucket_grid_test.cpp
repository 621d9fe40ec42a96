// The grid of GROUP BY buckets against the reference's rule
// (support/bucket_grid_model.hpp, written apart from the library's
// calendar): the rounding and the walk from one point to the next give the
// same points for durations of several terms, for starts before 1970 off a
// day boundary, and for starts before 1677 and after 2262.

#include "civil_time.hpp"

#include "support/bucket_grid_model.hpp"
#include "time/bucket_grid.hpp"
#include "time/row_time.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::test_support::model_duration;
using yvo::test_support::model_instant;
using yvo::time::duration;
using yvo::time::grid_step;

model_duration model_of(const duration & d)
{
    return {d.years, d.months, d.days, d.seconds, d.nanoseconds};
}

yvo::timespec time_of(model_instant t)
{
    return yvo::time::from_wide_ns(t);
}

model_instant instant_of(const yvo::timespec & t)
{
    return yvo::time::to_wide_ns(t);
}

std::string shown(const duration & d)
{
    return std::to_string(d.years) + "y " + std::to_string(d.months) + "mon " + std::to_string(d.days) +
           "d " + std::to_string(d.seconds) + "s " + std::to_string(d.nanoseconds) + "ns";
}

const duration durations[] = {
    {1, 6},
    {2, 3},
    {1, 1},
    {0, 18},
    {0, 1},
    {0, 3},
    {1},
    {5},
    {7, 5},
    {0, 1, 15},
    {0, 0, 17},
    {1, 0, 2},
    {0, 0, 7},
    {0, 0, 1},
    {0, 0, 1000},
    {0, 0, 0, 5400},
    {0, 0, 0, 1, 500'000'000},
    {0, 0, 0, 36'000'000},
};

const yvo::timespec starts[] = {
    {0, 0},
    utc(2024, 1, 31, 6),
    utc(1969, 12, 31, 12),
    utc(1969, 12, 31, 23, 59, 59, 999'999'999),
    utc(1970, 1, 1, 20),
    utc(1600, 3, 1, 6, 0, 0, 1),
    utc(1650, 2, 28, 23),
    utc(2024, 2, 29, 1),
    utc(2300, 3, 1, 10, 0, 0, 500'000'000),
    utc(9999, 1, 31, 5),
};

TEST(bucket_grid, steps_count_every_term)
{
    EXPECT_EQ(grid_step({1, 6}), (duration{0, 18}));
    EXPECT_EQ(grid_step({2, 3}), (duration{0, 27}));
    EXPECT_EQ(grid_step({3}), (duration{3}));
    // 30.436875 + 15 days, truncated; a year and two days is 367 days.
    EXPECT_EQ(grid_step({0, 1, 15}), (duration{0, 0, 45}));
    EXPECT_EQ(grid_step({1, 0, 2}), (duration{0, 0, 367}));
    EXPECT_EQ(grid_step({0, 0, 0, 3600, 5}), (duration{0, 0, 0, 3600, 5}));
    EXPECT_TRUE(yvo::time::grid_moves_forward({1, -6}));
    EXPECT_FALSE(yvo::time::grid_moves_forward({1, -12}));
    EXPECT_FALSE(yvo::time::grid_moves_forward({-1, 6}));
    EXPECT_FALSE(yvo::time::grid_moves_forward({0, 0, 0, 1, -1'000'000'000}));
}

// Each point the walk visits is the model's, and the rounding of every time
// between two points is the earlier one.
TEST(bucket_grid, rounding_and_walk_follow_the_grid)
{
    for (const duration & d : durations)
        for (const yvo::timespec & start : starts) {
            const model_duration m = model_of(d);
            const model_instant origin = instant_of(start);
            // About a dozen buckets around the start, and some far before it.
            for (const model_instant shift :
                 {model_instant{0}, model_instant{-40} * 365 * 86'400 * 1'000'000'000}) {
                const model_instant k0 = yvo::test_support::grid_index(m, origin, origin + shift);
                const model_instant begin = yvo::test_support::grid_point(m, origin, k0 - 3) + 1;
                const model_instant end = yvo::test_support::grid_point(m, origin, k0 + 9);
                std::vector<model_instant> walked;
                yvo::time::for_each_grid_point(
                    {time_of(begin), time_of(end)}, d, start,
                    [&](const yvo::timespec & t) { walked.push_back(instant_of(t)); });
                EXPECT_EQ(walked, yvo::test_support::buckets_over(m, origin, begin, end))
                    << shown(d) << " from " << start.tv_sec << "." << start.tv_nsec;
                for (const model_instant b : walked)
                    for (const model_instant t : {b, b + 1, b - 1})
                        EXPECT_EQ(instant_of(yvo::time::round_down_wrt_start(time_of(t), d, start)),
                                  yvo::test_support::bucket_start(m, origin, t))
                            << shown(d) << " from " << start.tv_sec << " at " << static_cast<long long>(t);
            }
        }
}

// The grid of a start that has no 64-bit count of nanoseconds is named by a
// point of it that has one: the same grid, point for point.
TEST(bucket_grid, a_point_within_names_the_same_grid)
{
    const yvo::timespec low = yvo::time::from_wide_ns(std::numeric_limits<std::int64_t>::min());
    const yvo::timespec high = yvo::time::from_wide_ns(std::numeric_limits<std::int64_t>::max());
    for (const duration & d : durations)
        for (const yvo::timespec & start : starts) {
            const auto point = yvo::time::grid_point_within(d, start, low, high);
            ASSERT_TRUE(point.has_value()) << shown(d) << " from " << start.tv_sec;
            EXPECT_TRUE(low <= *point && *point <= high);
            const model_duration m = model_of(d);
            for (const yvo::timespec t :
                 {utc(1970, 1, 1), utc(2024, 2, 29, 12), utc(2262, 1, 1), utc(1800, 5, 31)})
                EXPECT_EQ(yvo::test_support::bucket_start(m, instant_of(*point), instant_of(t)),
                          yvo::test_support::bucket_start(m, instant_of(start), instant_of(t)))
                    << shown(d) << " from " << start.tv_sec << " named by " << point->tv_sec;
        }
    // A start within is its own name; a grid wider than the range may have
    // no point in it.
    EXPECT_EQ(yvo::time::grid_point_within({0, 1}, utc(2024, 1, 31), low, high), utc(2024, 1, 31));
    EXPECT_FALSE(yvo::time::grid_point_within({1000}, utc(1600, 1, 1), low, high).has_value());
}

} // namespace YVO_FILE_ID
