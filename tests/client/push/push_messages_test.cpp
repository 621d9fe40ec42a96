#include "client/push/push_messages.hpp"
#include "errors/api_exception.hpp"
#include "time/row_time.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;

struct one_table
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> values;
    std::vector<yvo_exp_batch_push_column_t> columns;
    std::vector<yvo_exp_batch_push_column_schema_t> column_schemas{
        {yvo_ts_column_int64, 0, nullptr, nullptr}};
    std::vector<yvo_ts_range_t> ranges;
    yvo_exp_batch_push_table_schema_t schema{};
    yvo_exp_batch_push_table_t table{};

    one_table(std::vector<yvo_timespec_t> t, std::uint64_t shard_size) : times{std::move(t)}
    {
        values.resize(times.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<std::int64_t>(i);
        columns = {{"v", yvo_ts_column_int64, values.data()}};
        schema = {shard_size, 0, column_schemas.data(), 1};
        table.name = "t";
        table.data = {times.size(), 1, times.data(), columns.data()};
    }

    void truncate(std::vector<yvo_ts_range_t> r)
    {
        ranges = std::move(r);
        table.truncate_ranges = ranges.data();
        table.truncate_range_count = ranges.size();
    }

    shards_metadata meta(bool truncating = false) const
    {
        return make_shards_metadata({&table, 1}, &schema, truncating);
    }
};

TEST(shards_metadata, rows_fall_into_their_shards_with_offsets)
{
    one_table t{{{0, 999'000'000}, {1, 0}, {1, 5}}, 1000};
    const auto meta = t.meta();
    ASSERT_EQ(meta.shards.size(), 2u);
    EXPECT_EQ(meta.shards[0].start, 0);
    EXPECT_EQ(meta.shards[0].row_count, 1u);
    EXPECT_EQ(meta.shards[1].start, 1000);
    EXPECT_EQ(meta.shards[1].row_count, 2u);
    EXPECT_EQ(std::vector<std::int64_t>(meta.row_offsets.begin(), meta.row_offsets.end()),
              (std::vector<std::int64_t>{999'000'000, 0, 5}));
    EXPECT_EQ(meta.tables[0].shard_count, 2u);
    EXPECT_EQ(meta.tables[0].column_names, (std::vector<std::string>{"v"}));

    one_table all{{{0, 0}, {86'400 * 3, 7}}, unbounded_shard_size};
    const auto single = all.meta();
    ASSERT_EQ(single.shards.size(), 1u);
    EXPECT_EQ(std::vector<std::int64_t>(single.row_offsets.begin(), single.row_offsets.end()),
              (std::vector<std::int64_t>{0, 86'400LL * 3 * 1'000'000'000 + 7}));
}

// Offsets and shards by the 64-bit path and by the 128-bit one agree with
// the row-time arithmetic: times before 1970 (a shard start below zero),
// near the largest 63-bit count, and off the canonical form.
TEST(shards_metadata, every_row_takes_the_shard_and_offset_its_time_gives)
{
    const std::vector<std::vector<yvo_timespec_t>> cases{
        {{-2, 999'999'999}, {-1, 0}, {0, 0}, {0, 1}, {999, 999'999'999}, {1000, 0}},
        {{9'223'372'034, 5}, {9'223'372'035, 999'999'999}, {9'223'372'036, 0}, {9'223'372'036, 854'775'806}},
        {{0, 1'500'000'000}, {2, -1}, {2, 0}, {3, 2'000'000'000}}};
    for (const auto & times : cases) {
        for (const std::uint64_t size : {std::uint64_t{1000}, std::uint64_t{86'400'000}}) {
            one_table t{times, size};
            const auto meta = t.meta();
            std::size_t row = 0;
            for (const auto & shard : meta.shards) {
                for (std::uint64_t k = 0; k < shard.row_count; ++k, ++row) {
                    const yvo::timespec at{times[row].tv_sec, times[row].tv_nsec};
                    const auto shard_ms = static_cast<std::int64_t>(size);
                    EXPECT_EQ(shard.start, time::shard_start(at, shard_ms)) << row;
                    EXPECT_EQ(meta.row_offsets[row], time::shard_offset_ns(at, shard_ms)) << row;
                }
            }
            EXPECT_EQ(row, times.size());
        }
    }
}

// Long runs of offsets can be left to write_offsets(): listed, not written,
// they come out as the offsets written at once; short runs are written.
TEST(shards_metadata, long_runs_of_offsets_can_be_written_later)
{
    constexpr std::size_t rows = 20'000;
    std::vector<yvo_timespec_t> times;
    // 100 rows in the first shard of 10^6 s, the others in the third.
    for (std::size_t k = 0; k < rows; ++k)
        times.push_back({static_cast<std::int64_t>(k < 100 ? 5 : 2'000'000 + k), 7});
    one_table t{times, 1'000'000'000};
    const auto now = t.meta();
    std::vector<offset_run> deferred;
    const auto later = make_shards_metadata({&t.table, 1}, &t.schema, false, &deferred);
    ASSERT_EQ(later.shards.size(), now.shards.size());
    for (std::size_t s = 0; s < now.shards.size(); ++s)
        EXPECT_EQ(later.shards[s].row_count, now.shards[s].row_count);
    ASSERT_EQ(deferred.size(), 1u);
    EXPECT_EQ(deferred[0].count, rows - 100);
    write_offsets(deferred);
    EXPECT_TRUE(std::equal(now.row_offsets.begin(), now.row_offsets.end(), later.row_offsets.begin()));
}

// The runs of many shards are written side by side, each run in pieces when
// it is long: the offsets are those written at once.
TEST(shards_metadata, the_runs_of_many_shards_are_written_as_at_once)
{
    // 12 shards of 1 000 s: 11 of 20 000 rows, the last of 100 000 rows.
    constexpr std::size_t rows = 320'000;
    std::vector<yvo_timespec_t> times;
    for (std::size_t k = 0; k < rows; ++k) {
        const std::size_t shard = std::min<std::size_t>(k / 20'000, 11);
        times.push_back({static_cast<std::int64_t>(1000 * shard), static_cast<std::int64_t>(k)});
    }
    one_table t{times, 1'000'000};
    const auto now = t.meta();
    std::vector<offset_run> deferred;
    const auto later = make_shards_metadata({&t.table, 1}, &t.schema, false, &deferred);
    ASSERT_EQ(deferred.size(), 12u);
    EXPECT_EQ(deferred.back().count, rows - 11 * 20'000);
    write_offsets(deferred);
    EXPECT_TRUE(std::equal(now.row_offsets.begin(), now.row_offsets.end(), later.row_offsets.begin()));
}

TEST(shards_metadata, a_shard_size_of_zero_is_refused)
{
    one_table t{{{0, 0}}, 0};
    try {
        (void)t.meta();
        FAIL();
    } catch (const api_exception & e) {
        EXPECT_EQ(e.code(), yvo_e_invalid_reply);
        EXPECT_STREQ(e.what(), "table 't' has a shard size of 0");
    }
}

TEST(shards_metadata, truncate_ranges_are_merged_and_cut_at_shard_boundaries)
{
    one_table t{{{0, 600'000'000}}, 1000};
    t.truncate({{{1, 500'000'000}, {2, 0}}, {{0, 500'000'000}, {1, 600'000'000}}, {{7, 0}, {7, 0}}});
    const auto meta = t.meta(true);
    // [0.5 s, 2 s) cut at 1 s; the empty range is dropped.
    ASSERT_EQ(meta.truncate_ranges.size(), 2u);
    EXPECT_EQ(meta.truncate_ranges[0].begin, (yvo::timespec{0, 500'000'000}));
    EXPECT_EQ(meta.truncate_ranges[0].end, (yvo::timespec{1, 0}));
    EXPECT_EQ(meta.truncate_ranges[1].begin, (yvo::timespec{1, 0}));
    EXPECT_EQ(meta.truncate_ranges[1].end, (yvo::timespec{2, 0}));
    // The row's shard takes the first piece; the second piece is a shard of its own.
    ASSERT_EQ(meta.shards.size(), 2u);
    EXPECT_EQ(meta.shards[0].row_count, 1u);
    EXPECT_EQ(meta.shards[0].range_count, 1u);
    EXPECT_EQ(meta.shards[1].start, 1000);
    EXPECT_EQ(meta.shards[1].row_count, 0u);
    EXPECT_EQ(meta.shards[1].range_count, 1u);

    one_table three{{}, 1000};
    three.truncate({{{0, 500'000'000}, {2, 500'000'000}}});
    EXPECT_EQ(three.meta(true).truncate_ranges.size(), 3u);
    // Outside truncate mode the ranges are not read.
    EXPECT_TRUE(three.meta(false).truncate_ranges.empty());
    EXPECT_TRUE(three.meta(false).shards.empty());
}

TEST(push_message, kinds_follow_the_mode_and_views_point_at_the_shard)
{
    one_table t{{{0, 0}, {1, 0}, {1, 1}}, 1000};
    const auto meta = t.meta();
    kernel::ts_root root;
    root.shard_size = std::chrono::milliseconds{1000};
    const std::string v = "v";
    root.columns = {{{v.data(), v.size()}, kernel::column_type::int64, 0, {}}};
    const auto info = query::make_table_info(root);
    symbol_code_cursors codes;
    const time::interval * range = nullptr;
    const auto alias = make_alias("t");

    auto make = [&](yvo_exp_batch_push_mode_t mode, std::size_t shard, std::size_t first) {
        return make_message(alias, info, meta.shards[shard], meta.row_offsets.data() + first,
                            meta.tables[0].column_names, meta.tables[0].column_indexes, t.columns, codes,
                            range, first, yvo_exp_batch_options_t{mode, 0},
                            yvo_exp_batch_deduplication_mode_drop, {});
    };
    const auto fast = make(yvo_exp_batch_push_fast, 1, 1);
    ASSERT_EQ(fast.index(), 0u);
    const auto & pushed = std::get<protocol::ts::batch_push>(fast);
    EXPECT_EQ(pushed.fast, 1);
    EXPECT_EQ(pushed.deduplication_mode, 1);
    EXPECT_EQ(pushed.data.shard_start, 1000);
    EXPECT_EQ(pushed.data.shard, "..ts.t.bkt.000000000000001000");
    ASSERT_EQ(pushed.data.timestamps.size(), 2u);
    EXPECT_EQ(pushed.data.timestamps[1], 1);
    ASSERT_EQ(pushed.data.column_data.size(), 1u);
    EXPECT_EQ(pushed.data.column_data[0].data, t.values.data() + 1);
    EXPECT_EQ(pushed.data.column_data[0].count, 2u);
    EXPECT_EQ(std::get<protocol::ts::batch_push>(make(yvo_exp_batch_push_transactional, 0, 0)).fast, 0);
    EXPECT_EQ(make(yvo_exp_batch_push_async, 0, 0).index(), 2u);
    // A truncating push of a shard without ranges is an ordinary push.
    EXPECT_EQ(make(yvo_exp_batch_push_truncate, 0, 0).index(), 0u);

    // (8 + 8) x 2 rows + 88 + 49 for one name.
    EXPECT_EQ(estimate_serialized_size(pushed.data), 32u + 88 + 49);

    // A pushed column the table lacks fails the push.
    t.columns[0].name = "w";
    try {
        (void)make(yvo_exp_batch_push_fast, 0, 0);
        FAIL();
    } catch (const api_exception & e) {
        EXPECT_EQ(e.code(), yvo_e_column_not_found);
        EXPECT_STREQ(e.what(), "could not find column w in the table info for table 't'");
    }
}

TEST(push_message, the_estimate_counts_the_bytes_of_strings)
{
    const std::string big(1000, 'x');
    const protocol::ts::byte_range values[] = {{big.data(), big.size()}, {nullptr, 0}};
    protocol::ts::batch_push_data data;
    data.column_data.push_back({protocol::ts::column_kind::buffer, values, 2});
    EXPECT_EQ(estimate_serialized_size(data), (16u + 8) * 2 + 88 + 1000);
}

TEST(push_flags, texts)
{
    EXPECT_EQ(batch_push_flags_to_string(0), "");
    EXPECT_EQ(batch_push_flags_to_string(1), "write_through");
    EXPECT_EQ(batch_push_flags_to_string(2), "asynchronous_client_push");
    EXPECT_EQ(batch_push_flags_to_string(3), "write_through,asynchronous_client_push");
    EXPECT_EQ(batch_push_flags_to_string(4), "");
    EXPECT_EQ(batch_push_mode_to_string(1), "truncate");
    EXPECT_EQ(batch_push_mode_to_string(7), "unknown");
}

} // namespace YVO_FILE_ID
