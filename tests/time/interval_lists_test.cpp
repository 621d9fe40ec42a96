#include "civil_time.hpp"

#include "time/interval_lists.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace YVO_FILE_ID {

using namespace yvo::time;

interval secs(std::int64_t b, std::int64_t e)
{
    return {{b, 0}, {e, 0}};
}

constexpr std::int64_t hour_ms = 3'600'000;
constexpr std::int64_t unbounded = std::numeric_limits<std::int64_t>::max();

TEST(estimate_buckets, within_a_range)
{
    EXPECT_EQ(estimate_buckets(secs(0, 3600), secs(1800, 7200), 600'000), 3);
    EXPECT_EQ(estimate_buckets(secs(0, 3600), secs(7200, 9000), 600'000), 1);
    EXPECT_EQ(estimate_buckets(interval{{0, 0}, {0, 500'000'000}}, secs(0, 10), 1000), 1);
    EXPECT_EQ(estimate_buckets(secs(5, 5), secs(0, 10), 1000), 1);
}

TEST(estimate_buckets, over_lists)
{
    const interval_list list{secs(0, 3600), secs(7200, 9000), secs(20'000, 20'000)};
    EXPECT_EQ(estimate_buckets(secs(1800, 7200), list, 600'000), 3 + 1 + 1);
    EXPECT_EQ(estimate_buckets(list, 600'000), 6 + 3 + 1);
    EXPECT_EQ(estimate_buckets(secs(0, 10), interval_list{}, 600'000), 0);
    EXPECT_EQ(estimate_buckets(interval_list{}, 600'000), 0);
    EXPECT_EQ(estimate_buckets(list, 0), 1);
    EXPECT_EQ(estimate_buckets(list, unbounded), 1);
}

TEST(estimate_buckets, whole_seconds_only)
{
    // 1.9 s at a 1-second shard counts 1 bucket: the nanoseconds are ignored.
    EXPECT_EQ(estimate_buckets(interval_list{interval{{0, 0}, {1, 900'000'000}}}, 1000), 1);
    EXPECT_EQ(estimate_buckets(interval_list{secs(0, 10)}, 3000), 3);
}

TEST(split_intervals, cuts_on_the_shard_grid)
{
    const interval_list list{{utc(2024, 1, 1, 10, 0, 0, 500'000'000), utc(2024, 1, 1, 16)}};
    const interval_list expected{{utc(2024, 1, 1, 10, 0, 0, 500'000'000), utc(2024, 1, 1, 13)},
                                 {utc(2024, 1, 1, 13), utc(2024, 1, 1, 15)},
                                 {utc(2024, 1, 1, 15), utc(2024, 1, 1, 16)}};
    EXPECT_EQ(split_intervals_by_shard_size(list, hour_ms, 2), expected);
    EXPECT_EQ(split_intervals_by_shard_size(list, hour_ms, 6, 2), expected);
}

TEST(split_intervals, rounds_a_partial_millisecond_up)
{
    const interval_list list{{{0, 1}, {10, 0}}};
    // 3.000000001 s rounds up to 3.001 s, then to the next second of the grid.
    const interval_list expected{{{0, 1}, {4, 0}}, {{4, 0}, {7, 0}}, {{7, 0}, {10, 0}}};
    EXPECT_EQ(split_intervals_by_shard_size(list, 1000, 3), expected);
}

TEST(split_intervals, leaves_small_or_unsplittable_lists)
{
    const interval_list list{secs(0, 3600), secs(4000, 4000)};
    EXPECT_EQ(split_intervals_by_shard_size(list, hour_ms, 2), list);
    EXPECT_EQ(split_intervals_by_shard_size(list, 0, 1), list);
    EXPECT_EQ(split_intervals_by_shard_size(list, unbounded, 1), list);
    EXPECT_EQ(split_intervals_by_shard_size(list, 1000, 10, 0), list);
    EXPECT_EQ(split_intervals_by_shard_size(interval_list{}, 1000, 1), interval_list{});
}

TEST(split_intervals, drops_empty_intervals_when_cutting)
{
    const interval_list list{secs(0, 4), secs(7, 7)};
    EXPECT_EQ(split_intervals_by_shard_size(list, 1000, 5, 2), (interval_list{secs(0, 2), secs(2, 4)}));
}

// Before the epoch a cut moves up to the next grid point, as after it, and
// its nanoseconds stay normalised.
TEST(split_intervals, before_the_epoch_cuts_on_the_grid)
{
    const interval_list list{{{-5, 0}, {0, 0}}};
    const interval_list pieces = split_intervals_by_shard_size(list, 1500, 10, 1);
    ASSERT_FALSE(pieces.empty());
    for (const interval & p : pieces) {
        EXPECT_GE(p.end.tv_nsec, 0);
        EXPECT_LT(p.end.tv_nsec, 1'000'000'000);
    }
    EXPECT_EQ(pieces,
              (interval_list{{{-5, 0}, {-3, 0}}, {{-3, 0}, {-2, 500'000'000}}, {{-2, 500'000'000}, {0, 0}}}));
}

// A piece length that wraps to zero must still end the cut.
TEST(split_intervals, zero_piece_length_terminates)
{
    const interval_list list{secs(0, 100)};
    const interval_list pieces = split_intervals_by_shard_size(list, std::int64_t{1} << 62, 100, 4);
    EXPECT_EQ(pieces, list);
}

TEST(split_intervals, the_widest_caller_ranges_saturate_and_the_pieces_are_capped)
{
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    const interval_list widest{{{lowest, 0}, {unbounded, 999'999'999}}};
    EXPECT_EQ(estimate_buckets(widest, 1), unbounded);
    EXPECT_EQ(estimate_buckets(widest[0], widest[0], 1000), unbounded);

    // A millisecond shard over ±2^62 s asks for ~9e21 pieces of one shard.
    const interval_list wide{secs(-(std::int64_t{1} << 62), std::int64_t{1} << 62)};
    const interval_list pieces = split_intervals_by_shard_size(wide, 1, 1);
    ASSERT_LE(pieces.size(), (std::size_t{1} << 16) + 2);
    ASSERT_GT(pieces.size(), 1u);
    EXPECT_EQ(pieces.front().begin, wide[0].begin);
    EXPECT_EQ(pieces.back().end, wide[0].end);
    for (std::size_t i = 1; i < pieces.size(); ++i)
        EXPECT_EQ(pieces[i - 1].end, pieces[i].begin);
}

TEST(merge_intervals, joins_overlapping_and_touching)
{
    interval_list list{secs(5, 7), secs(1, 3), secs(3, 4), secs(2, 2), secs(8, 9)};
    merge_time_intervals(list);
    EXPECT_EQ(list, (interval_list{secs(1, 4), secs(5, 7), secs(8, 9)}));

    interval_list nested{secs(1, 10), secs(2, 3), secs(10, 12), secs(13, 14)};
    merge_time_intervals(nested);
    EXPECT_EQ(nested, (interval_list{secs(1, 12), secs(13, 14)}));
}

TEST(merge_intervals, empty_inputs)
{
    interval_list none;
    merge_time_intervals(none);
    EXPECT_TRUE(none.empty());
    interval_list empties{secs(1, 1), secs(4, 4)};
    merge_time_intervals(empties);
    EXPECT_TRUE(empties.empty());
}

TEST(intersect_intervals, the_instants_in_both)
{
    const interval_list a{secs(0, 10), secs(20, 30), secs(40, 50)};
    EXPECT_EQ(intersect_time_intervals(a, {secs(5, 25), secs(29, 41), secs(45, 45), secs(49, 60)}),
              (interval_list{secs(5, 10), secs(20, 25), secs(29, 30), secs(40, 41), secs(49, 50)}));
    EXPECT_EQ(intersect_time_intervals(a, {secs(10, 20), secs(30, 40)}), interval_list{});
    EXPECT_EQ(intersect_time_intervals(a, {secs(-5, 100)}), a);
    EXPECT_EQ(intersect_time_intervals(a, {}), interval_list{});
    EXPECT_EQ(intersect_time_intervals({interval{{1, 5}, {1, 6}}}, {interval{{1, 0}, {1, 6}}}),
              (interval_list{interval{{1, 5}, {1, 6}}}));
}

TEST(complement_intervals, the_instants_of_a_range_outside)
{
    const interval_list a{secs(0, 10), secs(20, 30)};
    EXPECT_EQ(complement_time_intervals(a, secs(-5, 40)),
              (interval_list{secs(-5, 0), secs(10, 20), secs(30, 40)}));
    EXPECT_EQ(complement_time_intervals(a, secs(5, 25)), (interval_list{secs(10, 20)}));
    EXPECT_EQ(complement_time_intervals(a, secs(0, 30)), (interval_list{secs(10, 20)}));
    EXPECT_EQ(complement_time_intervals(a, secs(12, 18)), (interval_list{secs(12, 18)}));
    EXPECT_EQ(complement_time_intervals(a, secs(22, 28)), interval_list{});
    EXPECT_EQ(complement_time_intervals({}, secs(1, 2)), (interval_list{secs(1, 2)}));
}

} // namespace YVO_FILE_ID
