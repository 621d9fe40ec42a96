// The rows a request with time ranges visits in an entry, found through the
// entry's time blocks: every row a test of each row finds, in row order,
// none twice, whatever the rows' order, and after each change to the rows.

#include "node/stores/push_store.hpp"
#include "node/stores/stored_columns.hpp"
#include "node/stores/time_ranges.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using test_node::stored_shard;
using ns_ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

time::interval_list interval_list_of(const ns_ranges & ranges)
{
    time::interval_list list;
    for (const auto & [begin, end] : ranges)
        list.push_back({time::from_wide_ns(begin), time::from_wide_ns(end)});
    return list;
}

// The rows inside the ranges, by a test of every row.
std::vector<std::size_t> scanned(const stored_shard & shard, const test_node::time_ranges & wanted)
{
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < shard.size(); ++r)
        if (wanted.contain(shard.times[r])) rows.push_back(r);
    return rows;
}

// The rows inside the ranges among those the blocks visit; each visited
// run follows the one before it.
std::vector<std::size_t> looked_up(const stored_shard & shard, const test_node::time_ranges & wanted)
{
    std::vector<std::size_t> rows;
    std::size_t visited_to = 0;
    shard.visit_near(wanted.merged(), [&](std::size_t first, std::size_t count) {
        EXPECT_LE(visited_to, first) << "a run visited twice or out of order";
        EXPECT_LE(first + count, shard.size());
        EXPECT_NE(count, 0U);
        visited_to = first + count;
        for (auto r = first; r < first + count; ++r)
            if (wanted.contain(shard.times[r])) rows.push_back(r);
    });
    return rows;
}

// The same through `visit_split`: the rows of a block given as wholly
// inside are all taken, after a check that they are, and that the block's
// least and greatest times are theirs.
std::vector<std::size_t> looked_up_split(const stored_shard & shard, const test_node::time_ranges & wanted)
{
    std::vector<std::size_t> rows;
    std::size_t visited_to = 0;
    const auto next = [&](std::size_t first, std::size_t count) {
        EXPECT_LE(visited_to, first) << "a run visited twice or out of order";
        EXPECT_LE(first + count, shard.size());
        EXPECT_NE(count, 0U);
        visited_to = first + count;
    };
    shard.visit_split(
        wanted.merged(),
        [&](std::size_t first, std::size_t count) {
            next(first, count);
            for (auto r = first; r < first + count; ++r)
                if (wanted.contain(shard.times[r])) rows.push_back(r);
        },
        [&](std::size_t first, std::size_t count, std::int64_t least, std::int64_t greatest) {
            next(first, count);
            const auto times = std::span{shard.times}.subspan(first, count);
            EXPECT_EQ(least, std::ranges::min(times));
            EXPECT_EQ(greatest, std::ranges::max(times));
            for (auto r = first; r < first + count; ++r) {
                EXPECT_TRUE(wanted.contain(shard.times[r])) << "row " << r << " given as inside";
                rows.push_back(r);
            }
        });
    return rows;
}

stored_shard shard_of(std::vector<std::int64_t> times)
{
    stored_shard shard;
    shard.times = std::move(times);
    shard.times_changed_from(0);
    return shard;
}

// `count` times from `first`, `step` apart, each `repeat` times in a row.
std::vector<std::int64_t> rising(std::int64_t first, std::size_t count, std::int64_t step,
                                 std::size_t repeat = 1)
{
    std::vector<std::int64_t> times;
    for (std::size_t i = 0; i < count; ++i)
        times.push_back(first + static_cast<std::int64_t>(i / repeat) * step);
    return times;
}

// Times out of order: a fixed pseudo-random walk over [0, span).
std::vector<std::int64_t> scattered(std::size_t count, std::int64_t span)
{
    std::vector<std::int64_t> times;
    std::uint64_t state = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        times.push_back(static_cast<std::int64_t>((state >> 33) % static_cast<std::uint64_t>(span)));
    }
    return times;
}

struct lookup_case
{
    std::string name;
    std::vector<std::int64_t> times;
    ns_ranges ranges;
};

std::vector<lookup_case> lookup_cases()
{
    // 1 600 rows, three at each time 10 apart: times 1000 to 6320, blocks
    // of 512 rows ending amid a time's three rows.
    const auto dense = rising(1000, 1600, 10, 3);
    return {
        {"an empty entry", {}, {{0, 100}}},
        {"no ranges", dense, {}},
        {"a range before every row", dense, {{0, 1000}}},
        {"a range after every row", dense, {{6321, 9000}}},
        {"a range between two rows", dense, {{1001, 1010}}},
        {"a range beginning at a repeated time", dense, {{1500, 1600}}},
        {"a range ending at a repeated time", dense, {{1400, 1500}}},
        {"a range of one repeated time", dense, {{2700, 2701}}},
        {"a range at a block's edge", dense, {{2700, 2720}, {4400, 4420}}},
        {"a range ending at a block's greatest time", dense, {{900, 2700}}},
        {"a range beginning at a block's least time", dense, {{2700, 10'000}}},
        {"the last row alone", dense, {{6320, 6321}}},
        {"every row", dense, {{-100, 10'000}}},
        {"two ranges in one block", dense, {{1100, 1110}, {1200, 1230}}},
        {"many ranges",
         dense,
         {{1000, 1003}, {1990, 2000}, {2000, 2050}, {3333, 3334}, {5000, 6000}, {6300, 7000}}},
        {"one row", {500}, {{500, 501}}},
        {"one row outside", {500}, {{501, 600}}},
        {"a row a block, falling", rising(10'000, 2000, -5), {{2000, 3000}}},
        {"rows out of order", scattered(3000, 100'000), {{20'000, 20'500}, {70'000, 90'000}}},
        {"rows out of order, all inside", scattered(3000, 100'000), {{-5, 100'000}}},
        {"rows in order but one",
         [] {
             auto t = rising(0, 2000, 1);
             t[1500] = -1;
             return t;
         }(),
         {{-1, 0}, {100, 110}}},
        {"negative times", rising(-5000, 1200, 7), {{-4000, -3000}}},
    };
}

TEST(time_blocks, a_lookup_finds_the_rows_a_full_scan_finds)
{
    for (const auto & c : lookup_cases()) {
        const auto shard = shard_of(c.times);
        const test_node::time_ranges wanted{interval_list_of(c.ranges)};
        EXPECT_EQ(looked_up(shard, wanted), scanned(shard, wanted)) << c.name;
        EXPECT_EQ(looked_up_split(shard, wanted), scanned(shard, wanted)) << c.name;
    }
}

TEST(time_blocks, a_range_in_rows_in_order_visits_only_blocks_near_it)
{
    const auto shard = shard_of(rising(0, 100'000, 10));
    ASSERT_TRUE(shard.blocks.in_order());
    const test_node::time_ranges wanted{interval_list_of({{500'000, 500'100}})};
    std::size_t visited = 0;
    shard.visit_near(wanted.merged(), [&](std::size_t, std::size_t count) { visited += count; });
    EXPECT_LE(visited, 2 * test_node::time_blocks::rows_a_block);
    EXPECT_EQ(looked_up(shard, wanted), scanned(shard, wanted));
}

// Each change to an entry's rows, then a lookup of several ranges against a
// full scan.
TEST(time_blocks, the_blocks_follow_every_change_to_the_rows)
{
    const std::vector<ns_ranges> ranges = {
        {{0, 50}}, {{1000, 1020}}, {{4990, 5200}}, {{-10, 3}, {2500, 2600}}};
    const auto check = [&](const stored_shard & shard, const std::string & after) {
        EXPECT_EQ(shard.blocks.rows(), shard.size()) << after;
        EXPECT_EQ(shard.blocks.in_order(), std::ranges::is_sorted(shard.times)) << after;
        for (const auto & r : ranges) {
            const test_node::time_ranges wanted{interval_list_of(r)};
            EXPECT_EQ(looked_up(shard, wanted), scanned(shard, wanted)) << after;
            EXPECT_EQ(looked_up_split(shard, wanted), scanned(shard, wanted)) << after;
        }
    };
    auto shard = shard_of(rising(0, 1000, 5));
    check(shard, "made");
    test_node::append_rows(shard, shard_of(rising(5000, 700, 1)));
    check(shard, "rows appended");
    test_node::append_rows(shard, shard_of(rising(0, 30, 1)));
    check(shard, "earlier rows appended");
    test_node::append_row(shard, shard_of({2550}), 0);
    check(shard, "one row appended");
    test_node::replace_row(shard, 10, shard_of({5100}), 0);
    check(shard, "a row replaced");
    test_node::append_row_range(shard, shard_of(rising(1000, 600, 0)), 100, 500);
    check(shard, "part of an entry appended");
    std::vector<std::uint8_t> keep(shard.size(), 1);
    for (std::size_t r = 3; r < keep.size(); r += 7)
        keep[r] = 0;
    test_node::keep_rows(shard, keep);
    check(shard, "rows removed");
    keep.assign(shard.size(), 1);
    keep[700] = 0;
    test_node::keep_rows(shard, keep);
    check(shard, "one row removed");
    keep.assign(shard.size(), 1);
    std::fill(keep.begin() + 512, keep.begin() + 1100, std::uint8_t{0});
    test_node::keep_rows(shard, keep);
    check(shard, "a block's rows and more removed");
    for (std::int64_t step = 0; step < 40; ++step) {
        test_node::append_rows(shard, shard_of(rising(4000 + step * 20, 3, 2)));
        check(shard, "a few rows appended after removals");
    }
    test_node::keep_rows(shard, std::vector<std::uint8_t>(shard.size(), 0));
    check(shard, "every row removed");
    test_node::append_rows(shard, shard_of(rising(0, 2000, 3)));
    check(shard, "rows appended to an emptied entry");
}

// Two writers' rows arriving in turns, a few at a time, one writer's times
// far from the other's: every block's least and greatest times span both,
// yet a range among one writer's times visits only the blocks holding a
// time inside it, before and after rows go.
TEST(time_blocks, a_block_spanning_a_range_without_a_time_inside_it_is_passed_over)
{
    std::vector<std::int64_t> times;
    for (std::int64_t turn = 0; turn < 2500; ++turn)
        for (std::int64_t i = 0; i < 8; ++i)
            times.push_back(turn % 2 == 0 ? (turn / 2 * 8 + i) * 10
                                          : 1'000'000'000 + (turn / 2 * 8 + i) * 10);
    auto shard = shard_of(times);
    ASSERT_FALSE(shard.blocks.in_order());
    const auto visits = [&](const ns_ranges & ranges) {
        const test_node::time_ranges wanted{interval_list_of(ranges)};
        std::size_t visited = 0;
        shard.visit_near(wanted.merged(), [&](std::size_t, std::size_t count) { visited += count; });
        EXPECT_EQ(looked_up(shard, wanted), scanned(shard, wanted));
        EXPECT_EQ(looked_up_split(shard, wanted), scanned(shard, wanted));
        return visited;
    };
    const std::vector<std::pair<std::string, ns_ranges>> cases = {
        {"one time", {{50'000, 50'001}}},
        {"between two times", {{50'001, 50'009}}},
        {"the other writer's", {{1'000'050'000, 1'000'050'100}}},
        {"two narrow ranges", {{20'000, 20'001}, {1'000'090'000, 1'000'090'001}}},
    };
    for (const auto & [name, ranges] : cases)
        EXPECT_LE(visits(ranges), 2 * ranges.size() * test_node::time_blocks::rows_a_block) << name;
    std::vector<std::uint8_t> keep(shard.size(), 1);
    for (std::size_t r = 5; r < keep.size(); r += 97)
        keep[r] = 0;
    test_node::keep_rows(shard, keep);
    EXPECT_EQ(shard.blocks.rows(), shard.size());
    for (const auto & [name, ranges] : cases)
        EXPECT_LE(visits(ranges), 2 * ranges.size() * test_node::time_blocks::rows_a_block)
            << name << ", rows removed";
}

// Times the blocks were not told of (rows written straight into the entry)
// are visited whole: the lookup is never narrower than the rows.
TEST(time_blocks, rows_the_blocks_do_not_describe_are_all_visited)
{
    auto shard = shard_of(rising(0, 1000, 1));
    shard.times.push_back(10);
    const test_node::time_ranges wanted{interval_list_of({{10, 11}})};
    EXPECT_EQ(looked_up(shard, wanted), (std::vector<std::size_t>{10, 1000}));
    EXPECT_EQ(looked_up_split(shard, wanted), (std::vector<std::size_t>{10, 1000}));
}

} // namespace YVO_FILE_ID
