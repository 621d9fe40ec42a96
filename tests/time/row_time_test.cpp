#include "time/row_time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::time;
using ts = yvo::timespec;

constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t day_ms = 86'400'000;

TEST(row_time, times_built_from_shards_are_canonical_before_and_after_1970)
{
    const struct
    {
        std::int64_t base_ms;
        std::int64_t offset_ns;
        ts expected;
    } cases[] = {
        {1'000, 500'000'000, {1, 500'000'000}},
        {1'500, 250'000'123, {1, 750'000'123}},
        {-1'000, 1, {-1, 1}},
        {-1'000, 500'000'000, {-1, 500'000'000}},
        {-1, 0, {-1, 999'000'000}},
        {-day_ms, 3'600'000'000'123, {-82'800, 123}},
        {0, -1, {-1, 999'999'999}},
        // The smallest base: 128-bit sums, nothing wraps.
        {min64, 0, {-9'223'372'036'854'776, 192'000'000}},
        {max64, max64, {9'223'381'260'226'812, 661'775'807}},
    };
    for (const auto & c : cases)
        EXPECT_EQ(row_time(c.base_ms, c.offset_ns), c.expected) << c.base_ms << " " << c.offset_ns;
}

TEST(row_time, milliseconds_and_nanoseconds_are_floored)
{
    const struct
    {
        ts time;
        std::int64_t ms;
        wide_ns ns;
    } cases[] = {
        {{0, 0}, 0, 0},
        {{1, 999'999}, 1'000, 1'000'999'999},
        {{1, 1'000'000}, 1'001, 1'001'000'000},
        {{-1, 999'999'999}, -1, -1},
        {{-1, 0}, -1'000, -1'000'000'000},
        {{-1, 1}, -1'000, -999'999'999},
        // Not canonical: a negative nanosecond part still floors.
        {{0, -1}, -1, -1},
        {{0, -1'000'001}, -2, -1'000'001},
        // Beyond 64 bits of milliseconds the value saturates.
        {{max64, 0}, max64, static_cast<wide_ns>(max64) * 1'000'000'000},
        {{min64, 0}, min64, static_cast<wide_ns>(min64) * 1'000'000'000},
    };
    for (const auto & c : cases) {
        EXPECT_EQ(floor_ms(c.time), c.ms) << c.time.tv_sec << "." << c.time.tv_nsec;
        EXPECT_TRUE(to_wide_ns(c.time) == c.ns) << c.time.tv_sec << "." << c.time.tv_nsec;
    }
    EXPECT_EQ(from_ms(-1), (ts{-1, 999'000'000}));
    EXPECT_EQ(from_ms(1'500), (ts{1, 500'000'000}));
    EXPECT_EQ(from_wide_ns(-1), (ts{-1, 999'999'999}));
    EXPECT_EQ(from_wide_ns(static_cast<wide_ns>(max64) * 1'000'000'000 * 1'000), (ts{max64, 0}))
        << "seconds saturate";
}

TEST(row_time, shards_hold_every_time_from_their_start_on)
{
    const struct
    {
        ts time;
        std::int64_t shard_ms;
        std::int64_t start;
        std::int64_t offset_ns;
    } cases[] = {
        {{0, 0}, 1'000, 0, 0},
        {{0, 999'999'999}, 1'000, 0, 999'999'999},
        {{1, 0}, 1'000, 1'000, 0},
        // Rows at 999 ms and 1000 ms fall into two shards.
        {{0, 999'000'000}, 1'000, 0, 999'000'000},
        {{86'400, 1}, day_ms, day_ms, 1},
        // Before 1970 a row belongs to the shard that holds it, not to the
        // one after it.
        {{-1, 999'999'999}, 1'000, -1'000, 999'999'999},
        {{-1, 0}, 1'000, -1'000, 0},
        {{-2, 500'000'000}, 1'000, -2'000, 500'000'000},
        {{-1, 0}, day_ms, -day_ms, (day_ms - 1'000) * 1'000'000},
        // The largest bounded shard: its first holds every time but the
        // last 775 807 ns of 64 bits.
        {{9'223'372'036, 853'999'999}, 9'223'372'036'854, 0, 9'223'372'036'853'999'999},
        {{9'223'372'036, 854'775'806}, 9'223'372'036'854, 9'223'372'036'854, 775'806},
        {{9'223'372'036, 854'775'806}, 1'000, 9'223'372'036'000, 854'775'806},
    };
    for (const auto & c : cases) {
        EXPECT_EQ(shard_start(c.time, c.shard_ms), c.start) << c.time.tv_sec << "." << c.time.tv_nsec;
        EXPECT_EQ(shard_offset_ns(c.time, c.shard_ms), c.offset_ns) << c.time.tv_sec << "." << c.time.tv_nsec;
        EXPECT_EQ(row_time(c.start, c.offset_ns), c.time) << "the cut is undone exactly";
    }
    EXPECT_EQ(shard_start(-1, 1'000), -1'000);
    EXPECT_EQ(shard_start(-1'000, 1'000), -1'000);
    EXPECT_EQ(shard_start(min64 + 1, 10), min64) << "saturates instead of wrapping";
}

TEST(row_time, the_cursor_gives_what_row_time_gives_for_offsets_in_any_order)
{
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    // In order within a second, across seconds, backwards, before 1970,
    // and at the ends of 64 bits, where the second's start cannot be noted.
    const std::vector<std::int64_t> offsets{0,           1,      999'999'999,  1'000'000'000,  1'500'000'000,
                                            10,          -1,     -999'999'999, -1'000'000'001, highest,
                                            highest - 1, lowest, lowest + 1,   3'000'000'000,  2'999'999'999};
    for (const std::int64_t base : {std::int64_t{0}, std::int64_t{-500}, std::int64_t{1'700'000'000'123}}) {
        row_time_cursor cursor{base};
        for (const auto offset : offsets)
            EXPECT_EQ(cursor.at(offset), row_time(base, offset)) << base << " " << offset;
    }
}

} // namespace YVO_FILE_ID
