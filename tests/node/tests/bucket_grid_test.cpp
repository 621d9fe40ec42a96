#include "node/engine/bucket_grid.hpp"
#include "node/engine/unmodelled_request.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::test_node;

// Nanoseconds since the epoch of a UTC date and time of day.
std::int64_t at(int year, unsigned month, unsigned day, int hours = 0, int minutes = 0)
{
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    return duration_cast<nanoseconds>(date.time_since_epoch() + std::chrono::hours{hours} +
                                      std::chrono::minutes{minutes})
        .count();
}

time::duration months(std::int64_t n)
{
    return {0, n, 0, 0, 0};
}
time::duration years(std::int64_t n)
{
    return {n, 0, 0, 0, 0};
}
time::duration days(std::int64_t n)
{
    return {0, 0, n, 0, 0};
}
time::duration seconds(std::int64_t n)
{
    return {0, 0, 0, n, 0};
}

TEST(bucket_grid, calendar_units_start_on_their_first_day)
{
    const std::int64_t epoch = 0;
    const struct
    {
        const char * what;
        std::int64_t time;
        time::duration step;
        std::int64_t origin;
        std::int64_t start;
    } cases[] = {
        {"a month starts on its first day", at(1970, 2, 15, 12), months(1), epoch, at(1970, 2, 1)},
        {"the last instant of February", at(2024, 2, 29, 23, 59), months(1), epoch, at(2024, 2, 1)},
        {"a year on 1 January, not after 3 x 365 days", at(1973, 6, 1), years(1), epoch, at(1973, 1, 1)},
        {"twelve months are a year", at(2000, 12, 31), months(12), epoch, at(2000, 1, 1)},
        {"a quarter", at(1970, 5, 17), months(3), epoch, at(1970, 4, 1)},
        {"a month before 1970", at(1969, 12, 31, 23), months(1), epoch, at(1969, 12, 1)},
        {"a year before 1970", at(1969, 5, 5), years(1), epoch, at(1969, 1, 1)},
        {"a month in 1900", at(1900, 3, 1, 1), months(1), epoch, at(1900, 3, 1)},
        {"a week from the origin's day", at(1970, 1, 10), days(7), epoch, at(1970, 1, 8)},
        {"a day before 1970", at(1969, 12, 31, 10), days(1), epoch, at(1969, 12, 31)},
        {"an hour before 1970", -1, seconds(3600), epoch, -3'600'000'000'000},
        // From an origin that is not the epoch: its day and time of day.
        {"days from six o'clock", at(2024, 5, 17, 5), days(1), at(2024, 1, 1, 6), at(2024, 5, 16, 6)},
        {"hours from half past one", at(2024, 5, 17, 10), seconds(7200), at(2024, 5, 17, 1, 30),
         at(2024, 5, 17, 9, 30)},
        {"hours before the origin", 0, seconds(7200), at(1970, 1, 1, 1, 30), -at(1970, 1, 1, 0, 30)},
        {"months from the 31st, lowered in short months", at(2024, 3, 5), months(1), at(2024, 1, 31, 6),
         at(2024, 2, 29, 6)},
        {"the 31st after the origin's time of day", at(2024, 3, 31, 7), months(1), at(2024, 1, 31, 6),
         at(2024, 3, 31, 6)},
        {"the 31st before it", at(2024, 3, 31, 5), months(1), at(2024, 1, 31, 6), at(2024, 2, 29, 6)},
        {"years from 1 March", at(2025, 2, 1), years(1), at(2020, 3, 1), at(2024, 3, 1)},
    };
    for (const auto & item : cases)
        EXPECT_EQ(bucket_start_ns(item.time, item.step, item.origin), item.start) << item.what;
}

TEST(bucket_grid, refuses_steps_it_cannot_lay)
{
    EXPECT_THROW(bucket_start_ns(0, {}, 0), unmodelled_request);
    EXPECT_THROW(bucket_start_ns(0, {0, 1, 0, 3600, 0}, 0), unmodelled_request);
    EXPECT_THROW(bucket_start_ns(0, seconds(-1), 0), unmodelled_request);
    // Found for many rows, as for one: the first row refuses the step.
    bucket_finder finder{seconds(-1), 0};
    EXPECT_THROW(finder.start_of(0), unmodelled_request);
}

// The buckets found for rows in time order, back and forth, and on either
// side of each bucket's edges are each row's own.
TEST(bucket_grid, many_rows_find_each_its_own_bucket)
{
    const std::int64_t minute = 60'000'000'000;
    const std::int64_t origins[] = {0, at(2024, 1, 31, 6), 7};
    const time::duration steps[] = {seconds(60),     {0, 0, 0, 0, 1'500}, days(7),
                                    {1, 2, 3, 0, 0}, months(1),           years(1)};
    for (const auto & step : steps)
        for (const std::int64_t origin : origins) {
            std::vector<std::int64_t> times;
            for (std::int64_t t = at(2024, 1, 30); t < at(2024, 3, 2); t += 97 * minute + 13)
                times.push_back(t);
            // Back in time, then the edges of a bucket and their neighbours.
            times.insert(times.end(), {at(2023, 12, 31), at(2024, 2, 29, 23, 59), -1, 0, 1});
            const std::int64_t edge = bucket_start_ns(at(2024, 2, 10), step, origin);
            times.insert(times.end(), {edge - 1, edge, edge + 1, edge - 1});
            bucket_finder finder{step, origin};
            for (const std::int64_t t : times)
                EXPECT_EQ(finder.start_of(t), bucket_start_ns(t, step, origin))
                    << t << " from " << origin << ", " << step.months << " months, " << step.seconds << " s";
        }
}

} // namespace YVO_FILE_ID
