#include "api_test_support.hpp"
#include "node/test_node.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::test_node::cluster;

constexpr std::int64_t hour = 3600;
constexpr std::int64_t start = 1'700'000'000 / hour * hour;

// A table "q" with one column of every pushable kind, hourly shards, and
// `count` rows over three hours pushed out of time order: row i at
// start + ((i * 37) % count) * 100 s holds i in every column.
struct pushed_table
{
    std::vector<yvo_timespec_t> times;
    std::vector<double> xs;
    std::vector<std::int64_t> ns;
    std::vector<yvo_timespec_t> stamps;
    std::vector<std::string> texts;
    std::vector<yvo_string_t> strings;
    std::vector<yvo_blob_t> blobs;

    pushed_table(yvo_handle_t h, std::size_t count)
    {
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"x", yvo_ts_column_double},
                                                {"n", yvo_ts_column_int64},
                                                {"at", yvo_ts_column_timestamp},
                                                {"b", yvo_ts_column_blob},
                                                {"s", yvo_ts_column_string}};
        EXPECT_EQ(yvo_ts_create(h, "q", hour * 1000, columns, 6), yvo_e_ok);
        for (std::size_t i = 0; i < count; ++i) {
            const auto k = static_cast<std::int64_t>(i);
            times.push_back({start + static_cast<std::int64_t>((i * 37) % count) * 100, 0});
            xs.push_back(static_cast<double>(i) + 0.25);
            ns.push_back(k);
            stamps.push_back({k, k + 1});
            texts.push_back("v" + std::to_string(i));
        }
        for (const auto & t : texts) {
            strings.push_back({t.data(), t.size()});
            blobs.push_back({t.data(), t.size()});
        }
        const yvo_exp_batch_push_column_t data[] = {{"x", yvo_ts_column_double, xs.data()},
                                                    {"n", yvo_ts_column_int64, ns.data()},
                                                    {"at", yvo_ts_column_timestamp, stamps.data()},
                                                    {"b", yvo_ts_column_blob, blobs.data()},
                                                    {"s", yvo_ts_column_string, strings.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "q";
        table.data = {count, 5, times.data(), data};
        EXPECT_EQ(yvo_exp_batch_push(h, yvo_exp_batch_push_transactional, &table, nullptr, 1), yvo_e_ok);
    }

    // Rows by time.
    std::vector<std::size_t> order() const
    {
        std::vector<std::size_t> rows(times.size());
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
        std::ranges::sort(rows, {}, [&](std::size_t i) { return times[i].tv_sec; });
        return rows;
    }
};

const yvo_ts_column_info_t read_columns[] = {{"s", yvo_ts_column_string},
                                             {"x", yvo_ts_column_double},
                                             {"n", yvo_ts_column_int64},
                                             {"at", yvo_ts_column_timestamp},
                                             {"b", yvo_ts_column_blob}};

TEST(local_table_functions, arguments_are_checked_with_their_texts)
{
    cluster nodes;
    open_handle h;
    ASSERT_EQ(yvo_connect(h, nodes.uri().c_str()), yvo_e_ok);
    pushed_table table{h, 3};
    yvo_local_table_t reader = nullptr;
    EXPECT_EQ(yvo_ts_local_table_init(nullptr, "q", read_columns, 5, &reader), yvo_e_invalid_handle);
    EXPECT_EQ(yvo_ts_local_table_init(h, "q", read_columns, 5, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(h).second, "at yvo_ts_local_table_init: Got NULL table output parameter");
    EXPECT_EQ(yvo_ts_local_table_init(h, "q", read_columns, 0, &reader), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(h).second, "at yvo_ts_local_table_init: Got zero columns info");
    const yvo_ts_column_info_t wrong[] = {{"x", yvo_ts_column_int64}};
    EXPECT_EQ(yvo_ts_local_table_init(h, "q", wrong, 1, &reader), yvo_e_incompatible_type);
    EXPECT_EQ(reader, nullptr);
    EXPECT_NE(yvo_ts_local_table_init(h, "nothing", read_columns, 5, &reader), yvo_e_ok);

    ASSERT_EQ(yvo_ts_local_table_init(h, "q", read_columns, 5, &reader), yvo_e_ok);
    ASSERT_NE(reader, nullptr);
    yvo_timespec_t time{9, 9};
    EXPECT_EQ(yvo_ts_table_next_row(reader, &time), yvo_e_invalid_iterator);
    EXPECT_EQ(time.tv_sec, 0);
    double value = 5;
    EXPECT_EQ(yvo_ts_row_get_double(reader, 1, &value), yvo_e_invalid_iterator);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(yvo_ts_row_get_double(reader, 5, &value), yvo_e_out_of_bounds);
    EXPECT_EQ(yvo_ts_row_get_double(reader, 2, &value), yvo_e_incompatible_type);
    const char * text = "x";
    EXPECT_EQ(yvo_ts_row_get_string(reader, 0, &text, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(h).second, "at yvo_ts_row_get_string: Got NULL string size output parameter");
    EXPECT_EQ(text, nullptr);

    const yvo_ts_range_t ranges[] = {{{start, 0}, {start + hour, 0}}, {{start + 10, 0}, {start, 0}}};
    EXPECT_EQ(yvo_ts_table_get_ranges(reader, ranges, 0), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(h).second, "at yvo_ts_table_get_ranges: Got zero ranges");
    EXPECT_EQ(yvo_ts_table_stream_ranges(reader, ranges, 2), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(h).second.rfind("at yvo_ts_table_stream_ranges: The 2nd range is invalid (", 0), 0u);

    // A reader that is null or not a reader is refused before any frame.
    EXPECT_EQ(yvo_ts_table_next_row(nullptr, &time), yvo_e_invalid_argument);
    std::uint32_t not_a_reader[4] = {0, 0, 0, 0};
    EXPECT_EQ(yvo_ts_table_get_ranges(reinterpret_cast<yvo_local_table_t>(not_a_reader), ranges, 1),
              yvo_e_invalid_argument);
    yvo_release(h, reader);
}

TEST(local_table_functions, pushed_rows_come_back_whole_and_streamed)
{
    cluster nodes{{.nodes = 3}};
    open_handle h;
    ASSERT_EQ(yvo_connect(h, nodes.uri().c_str()), yvo_e_ok);
    constexpr std::size_t count = 100;
    pushed_table table{h, count};
    yvo_local_table_t reader = nullptr;
    ASSERT_EQ(yvo_ts_local_table_init(h, "q", read_columns, 5, &reader), yvo_e_ok);
    const yvo_ts_range_t all{{start, 0}, {start + 3 * hour, 0}};

    for (const auto load : {&yvo_ts_table_get_ranges, &yvo_ts_table_stream_ranges}) {
        ASSERT_EQ(load(reader, &all, 1), yvo_e_ok);
        for (const std::size_t i : table.order()) {
            SCOPED_TRACE(i);
            yvo_timespec_t time;
            ASSERT_EQ(yvo_ts_table_next_row(reader, &time), yvo_e_ok);
            EXPECT_EQ(time.tv_sec, table.times[i].tv_sec);
            const char * s = nullptr;
            std::size_t size = 0;
            ASSERT_EQ(yvo_ts_row_get_string(reader, 0, &s, &size), yvo_e_ok);
            EXPECT_EQ(std::string(s, size), table.texts[i]);
            yvo_release(h, s);
            ASSERT_EQ(yvo_ts_row_get_string_no_copy(reader, 0, &s, &size), yvo_e_ok);
            EXPECT_EQ(std::string(s, size), table.texts[i]);
            double x = 0;
            ASSERT_EQ(yvo_ts_row_get_double(reader, 1, &x), yvo_e_ok);
            EXPECT_EQ(x, table.xs[i]);
            std::int64_t n = 0;
            ASSERT_EQ(yvo_ts_row_get_int64(reader, 2, &n), yvo_e_ok);
            EXPECT_EQ(n, table.ns[i]);
            yvo_timespec_t at{};
            ASSERT_EQ(yvo_ts_row_get_timestamp(reader, 3, &at), yvo_e_ok);
            EXPECT_EQ(at.tv_nsec, table.stamps[i].tv_nsec);
            const void * b = nullptr;
            ASSERT_EQ(yvo_ts_row_get_blob(reader, 4, &b, &size), yvo_e_ok);
            EXPECT_EQ(std::string(static_cast<const char *>(b), size), table.texts[i]);
            yvo_release(h, b);
        }
        yvo_timespec_t end;
        EXPECT_EQ(yvo_ts_table_next_row(reader, &end), yvo_e_iterator_end);
        EXPECT_EQ(yvo_ts_table_next_row(reader, &end), yvo_e_iterator_end);
    }
    yvo_release(h, reader);
}

} // namespace
