// Cutting a SELECT's work into batch tokens by load: the bounds of a token's
// load, where small, medium and large tables go, and the pieces of a split,
// which must cover every query interval from its begin to its end.

#include "query/select/batch_load.hpp"

#include "time/row_time.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using namespace yvo::query::detail;

constexpr std::int64_t hour_ms = 3'600'000;
constexpr std::int64_t hour = 3600;

struct named_table
{
    std::string table;
    const std::string & name() const noexcept { return table; }
};

// Where the builder was asked to put each piece.
struct placement
{
    std::size_t token = 0;
    std::uint64_t index = 0;
    time::interval_list intervals;
};

struct recorder
{
    policy_batch * batches = nullptr;
    std::vector<placement> placed;
    // The builder's outcome for the n-th piece (0 for the others).
    std::size_t failing_piece = static_cast<std::size_t>(-1);
    yvo_error_t failure = yvo_e_ok;

    auto builder()
    {
        return [this](client::batch_token & token, named_table &, std::uint64_t index,
                      const time::interval_list & intervals) -> yvo_error_t {
            std::size_t position = 0;
            for (auto & candidate : batches->batches()) {
                if (&candidate == &token) break;
                ++position;
            }
            placed.push_back({position, index, intervals});
            return placed.size() - 1 == failing_piece ? failure : yvo_e_ok;
        };
    }
};

time::interval hours(std::int64_t from, std::int64_t to)
{
    return {{from * hour, 0}, {to * hour, 0}};
}

// `count` shards of an hour from `first` (in hours).
table_extent shards_from(std::int64_t first, std::int64_t count)
{
    table_extent extent;
    extent.interval = hours(first, first + count);
    for (std::int64_t i = 0; i < count; ++i)
        extent.buckets.push_back((first + i) * hour_ms);
    return extent;
}

struct batching
{
    client::transaction_token transaction;
    time::interval_list intervals;
    table_extent_map statistics;
    std::uint64_t load = 256;
    std::unique_ptr<policies_batcher> batcher;
    recorder record;

    policies_batcher & make()
    {
        batcher = std::make_unique<policies_batcher>(transaction, load, intervals, statistics);
        record.batches = batcher.get();
        return *batcher;
    }

    yvo_error_t place(std::vector<named_table> & tables, std::int64_t shard = hour_ms)
    {
        auto & placing = batcher ? *batcher : make();
        for (std::size_t i = 0; i < tables.size(); ++i)
            if (const auto code = placing.place(tables[i], i, shard, record.builder());
                client::is_failure(code))
                return code;
        return yvo_e_ok;
    }
};

TEST(batch_load, bounds_of_a_tokens_load)
{
    EXPECT_EQ(acceptable_load_for(256), (load_bounds{128, 512}));
    EXPECT_EQ(acceptable_load_for(1), (load_bounds{1, 2}));
    EXPECT_EQ(acceptable_load_for(2), (load_bounds{1, 4}));
    EXPECT_EQ(acceptable_load_for(0), (load_bounds{1, 2}));
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(acceptable_load_for(most), (load_bounds{most / 2, most - 1}));
}

TEST(batch_load, tables_by_size_at_the_default_load)
{
    batching b;
    b.intervals = {hours(0, 1000)};
    b.statistics["small"] = shards_from(0, 100);
    b.statistics["medium"] = shards_from(0, 200);
    b.statistics["large"] = shards_from(0, 700);
    std::vector<named_table> tables{{"small"}, {"medium"}, {"large"}, {"small"}};
    ASSERT_EQ(b.place(tables), yvo_e_ok);

    const auto & placed = b.record.placed;
    ASSERT_EQ(placed.size(), 6u);
    // 100 shards share the first token; 200 get a token of their own.
    EXPECT_EQ(placed[0].token, 0u);
    EXPECT_EQ(placed[1].token, 1u);
    EXPECT_EQ(placed[0].intervals, b.intervals);
    // 700 shards: three tokens of 256, 256 and 188 shards, without a gap,
    // from the interval's begin to its end.
    EXPECT_EQ(placed[2].token, 2u);
    EXPECT_EQ(placed[3].token, 3u);
    EXPECT_EQ(placed[4].token, 4u);
    EXPECT_EQ(placed[2].intervals, (time::interval_list{hours(0, 256)}));
    EXPECT_EQ(placed[3].intervals, (time::interval_list{hours(256, 512)}));
    EXPECT_EQ(placed[4].intervals, (time::interval_list{hours(512, 1000)}));
    for (std::size_t i = 2; i < 5; ++i)
        EXPECT_EQ(placed[i].index, 2u);
    // A split closes its last token: the next small table opens a new one.
    EXPECT_EQ(placed[5].token, 5u);
    EXPECT_EQ(b.batcher->batches().size(), 6u);
}

// Many short intervals over a large table (a weekday filter over years):
// their pieces share tokens up to the desired load, in order, rather than
// one token an interval.
TEST(batch_load, short_intervals_of_a_split_share_tokens_up_to_the_desired_load)
{
    batching b;
    for (std::int64_t i = 0; i < 100; ++i)
        b.intervals.push_back(hours(7 * i, 7 * i + 6));
    b.statistics["large"] = shards_from(0, 700);
    std::vector<named_table> tables{{"large"}, {"small"}};
    b.statistics["small"] = shards_from(0, 10);
    ASSERT_EQ(b.place(tables), yvo_e_ok);

    const auto & placed = b.record.placed;
    // Six shards an interval: 42 intervals (252 shards) a token, then 16.
    ASSERT_EQ(placed.size(), 4u);
    time::interval_list sent;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(placed[i].token, i);
        EXPECT_EQ(placed[i].index, 0u);
        sent.insert(sent.end(), placed[i].intervals.begin(), placed[i].intervals.end());
    }
    EXPECT_EQ(placed[0].intervals.size(), 42u);
    EXPECT_EQ(placed[1].intervals.size(), 42u);
    EXPECT_EQ(sent, b.intervals);
    // The split closes its last token.
    EXPECT_EQ(placed[3].token, 3u);
}

// One interval longer than the desired load is cut into pieces of that load,
// and a short interval after it joins the last of them while the load holds.
TEST(batch_load, a_long_interval_is_cut_and_the_next_short_one_joins_its_last_piece)
{
    batching b;
    b.intervals = {hours(0, 600), hours(601, 603)};
    b.statistics["t"] = shards_from(0, 700);
    std::vector<named_table> tables{{"t"}};
    ASSERT_EQ(b.place(tables), yvo_e_ok);
    const auto & placed = b.record.placed;
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0].intervals, (time::interval_list{hours(0, 256)}));
    EXPECT_EQ(placed[1].intervals, (time::interval_list{hours(256, 512)}));
    EXPECT_EQ(placed[2].intervals, (time::interval_list{hours(512, 600), hours(601, 603)}));
}

TEST(batch_load, small_tables_share_a_token_until_the_low_bound)
{
    batching b;
    b.intervals = {hours(0, 100)};
    b.statistics["a"] = shards_from(0, 60);
    b.statistics["b"] = shards_from(0, 70);
    b.statistics["c"] = shards_from(0, 10);
    std::vector<named_table> tables{{"a"}, {"b"}, {"c"}};
    ASSERT_EQ(b.place(tables), yvo_e_ok);
    // 60 + 70 reaches 128 with b, which still joins; c opens a new token.
    EXPECT_THAT(std::vector<std::size_t>(
                    {b.record.placed[0].token, b.record.placed[1].token, b.record.placed[2].token}),
                testing::ElementsAre(0u, 0u, 1u));
}

TEST(batch_load, a_table_whose_shards_miss_every_interval_is_still_sent)
{
    batching b;
    b.load = 1;
    b.intervals = {hours(500, 600), hours(700, 800)};
    b.statistics["t"] = shards_from(0, 10);
    std::vector<named_table> tables{{"t"}};
    ASSERT_EQ(b.make().estimate_buckets(hour_ms, b.batcher->get_shards("t")), 1u);
    ASSERT_EQ(b.place(tables), yvo_e_ok);
    ASSERT_EQ(b.record.placed.size(), 1u);
    EXPECT_EQ(b.record.placed[0].intervals, b.intervals);
}

TEST(batch_load, load_one_reads_every_row_with_and_without_statistics)
{
    // From 1969 to 2030, as one interval.
    const time::interval all{{-400 * 24 * hour, 0}, {1'900'000'000, 0}};
    for (const bool known : {false, true}) {
        batching b;
        b.load = 1;
        b.intervals = {all};
        if (known) {
            // Shards in 1969 and 2030 only, and an extent between them.
            table_extent extent;
            extent.interval = {{-300 * 24 * hour, 0}, {1'800'000'000, 0}};
            extent.buckets = {-300 * 24 * hour_ms, -300 * 24 * hour_ms + hour_ms,
                              1'800'000'000'000 - hour_ms};
            b.statistics["t"] = extent;
        }
        std::vector<named_table> tables{{"t"}};
        ASSERT_EQ(b.place(tables), yvo_e_ok) << known;
        const auto & placed = b.record.placed;
        ASSERT_FALSE(placed.empty()) << known;
        EXPECT_EQ(placed.front().intervals.front().begin, all.begin) << known;
        EXPECT_EQ(placed.back().intervals.back().end, all.end) << known;
        for (std::size_t i = 1; i < placed.size(); ++i)
            EXPECT_EQ(placed[i].intervals.front().begin, placed[i - 1].intervals.back().end)
                << known << " " << i;
        EXPECT_EQ(placed.size(), known ? 3u : 1u);
    }
}

TEST(batch_load, time_pieces_cover_the_interval_on_the_shard_grid)
{
    // The extent holds 10 shards in the middle of a query before 1970.
    const time::interval query{{-100 * hour - 17, 0}, {-50 * hour, 5}};
    const time::interval extent = hours(-90, -80);
    const auto pieces = time_pieces(query, extent, hour_ms, 4);
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_EQ(pieces.front().begin, query.begin);
    EXPECT_EQ(pieces.back().end, query.end);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].begin, pieces[i - 1].end);
        EXPECT_EQ(time::floor_ms(pieces[i].begin) % hour_ms, 0) << i;
        EXPECT_EQ(pieces[i].begin.tv_nsec, 0) << i;
    }
    // No known extent: the whole interval.
    EXPECT_EQ(time_pieces(query, {}, hour_ms, 4), (time::interval_list{query}));
}

TEST(batch_load, split_by_time_reaches_pieces_when_the_load_is_small)
{
    batching b;
    b.load = 10;
    b.intervals = {hours(0, 100)};
    // An extent without a shard list: estimated at 100, split by time.
    table_extent extent;
    extent.interval = hours(0, 100);
    b.statistics["t"] = extent;
    std::vector<named_table> tables{{"t"}};
    ASSERT_EQ(b.place(tables), yvo_e_ok);
    const auto & placed = b.record.placed;
    ASSERT_EQ(placed.size(), 10u);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        EXPECT_EQ(placed[i].token, i);
        EXPECT_EQ(placed[i].intervals, (time::interval_list{hours(10 * i, 10 * (i + 1))})) << i;
    }
}

TEST(batch_load, a_failure_with_severity_stops_the_placement)
{
    batching b;
    b.load = 1;
    b.intervals = {hours(0, 5)};
    b.statistics["t"] = shards_from(0, 5);
    b.statistics["u"] = shards_from(0, 1);
    std::vector<named_table> tables{{"t"}, {"u"}};
    b.make();
    b.record.failing_piece = 1;
    b.record.failure = yvo_e_unstable_cluster;
    EXPECT_EQ(b.place(tables), yvo_e_unstable_cluster);
    EXPECT_EQ(b.record.placed.size(), 2u);

    // Without severity bits the placement goes on.
    batching quiet;
    quiet.load = 1;
    quiet.intervals = b.intervals;
    quiet.statistics = b.statistics;
    quiet.make();
    quiet.record.failing_piece = 1;
    quiet.record.failure = yvo_e_iterator_end;
    EXPECT_EQ(quiet.place(tables), yvo_e_ok);
    EXPECT_EQ(quiet.record.placed.size(), 6u);
}

TEST(batch_load, overlapping_shards_of_an_interval)
{
    const shard_starts shards{0, hour_ms, 2 * hour_ms, 5 * hour_ms};
    // [30 min, 2 h): the shards at 0 and 1 h.
    const time::interval half{{1800, 0}, {2 * hour, 0}};
    const auto run = overlapping_shards(hour_ms, shards, half);
    EXPECT_THAT(std::vector<base_time_type>(run.begin(), run.end()), testing::ElementsAre(0, hour_ms));
    EXPECT_TRUE(overlapping_shards(hour_ms, shards, hours(3, 5)).empty());
    // An unsplittable table overlaps everything that starts before the end.
    const auto all = overlapping_shards(unsplittable_shard, shards, hours(0, 3));
    EXPECT_EQ(all.size(), 3u);
}

} // namespace YVO_FILE_ID
