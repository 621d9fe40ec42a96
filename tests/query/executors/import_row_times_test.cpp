#include "query/executors/import_row_times.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::query;

constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

// The row times a table holds are the ones a push takes: from the epoch to
// the largest signed 64-bit count of nanoseconds less one.
TEST(import_row_times, a_table_holds_times_from_1970_to_the_largest_push_time)
{
    const struct
    {
        yvo_timespec_t time;
        std::optional<std::string> refusal;
    } cases[] = {
        {{0, 0}, std::nullopt},
        {{1'704'067'200, 5}, std::nullopt},
        {{9'223'372'036, 854'775'806}, std::nullopt},
        {{int64_min, int64_min}, "$timestamp cannot be null"},
        {{-373'593'600, 0},
         "$timestamp 1958-03-01T00:00:00Z is before 1970-01-01: a table holds times from 1970 on"},
        {{-1, 500'000'000},
         "$timestamp 1969-12-31T23:59:59.5Z is before 1970-01-01: a table holds times from 1970 on"},
        {{-1, 999'999'999},
         "$timestamp 1969-12-31T23:59:59.999999999Z is before 1970-01-01: a table holds times from 1970 on"},
        {{9'223'372'036, 854'775'807},
         "$timestamp 2262-04-11T23:47:16.854775807Z is after "
         "2262-04-11T23:47:16.854775806Z, the latest time a table holds"},
        {{10'413'792'000, 0},
         "$timestamp 2300-01-01T00:00:00Z is after 2262-04-11T23:47:16.854775806Z, the latest "
         "time a table holds"},
        // The ends of a 64-bit count of milliseconds, as a damaged Parquet
        // file may hold: named by their own years, not ones wrapped to 16
        // bits.
        {{9'223'372'036'854'775, 807'000'000},
         "$timestamp 292278994-08-17T07:12:55.807Z is after 2262-04-11T23:47:16.854775806Z, the "
         "latest time a table holds"},
        {{-9'223'372'036'854'776, 192'000'000},
         "$timestamp -292275055-05-16T16:47:04.192Z is before 1970-01-01: a table holds times from 1970 on"},
    };
    for (const auto & c : cases) {
        EXPECT_EQ(refused_row_time(c.time), c.refusal) << c.time.tv_sec << "." << c.time.tv_nsec;
        EXPECT_EQ(is_storable_row_time(c.time), !c.refusal) << c.time.tv_sec << "." << c.time.tv_nsec;
        // One time a table does not hold makes a batch's times need a look,
        // wherever it stands among times it holds.
        const yvo_timespec_t alone[] = {c.time};
        const yvo_timespec_t among[] = {{0, 0}, {1'704'067'200, 5}, c.time, {1'704'067'201, 0}};
        EXPECT_EQ(look_at_row_times(alone, nullptr).storable, !c.refusal)
            << c.time.tv_sec << "." << c.time.tv_nsec;
        EXPECT_EQ(look_at_row_times(among, nullptr).storable, !c.refusal)
            << c.time.tv_sec << "." << c.time.tv_nsec;
    }
    EXPECT_TRUE(look_at_row_times({}, nullptr).storable);
}

// The order of a batch's times as a push reads it: equal times are in
// order, an earlier one after a later one is not, and the time before the
// batch (the window's last so far) counts as the first.
TEST(import_row_times, a_batch_tells_whether_its_times_follow_in_order)
{
    const yvo_timespec_t before{100, 500};
    const struct
    {
        const char * name;
        std::vector<yvo_timespec_t> times;
        const yvo_timespec_t * before;
        bool in_order;
    } cases[] = {
        {"no time", {}, nullptr, true},
        {"no time after one", {}, &before, true},
        {"one time", {{5, 0}}, nullptr, true},
        {"rising seconds and nanoseconds", {{5, 0}, {5, 1}, {6, 0}, {7, 999'999'999}}, nullptr, true},
        {"equal times", {{5, 3}, {5, 3}, {5, 3}}, nullptr, true},
        {"an earlier nanosecond", {{5, 3}, {5, 2}}, nullptr, false},
        {"an earlier second with more nanoseconds", {{6, 0}, {5, 999'999'999}}, nullptr, false},
        {"out of order at the end only", {{1, 0}, {2, 0}, {3, 0}, {2, 5}}, nullptr, false},
        {"after the time before", {{100, 500}, {101, 0}}, &before, true},
        {"earlier than the time before", {{100, 499}, {101, 0}}, &before, false},
    };
    for (const auto & c : cases)
        EXPECT_EQ(look_at_row_times(c.times, c.before).in_order, c.in_order) << c.name;
}

} // namespace YVO_FILE_ID
