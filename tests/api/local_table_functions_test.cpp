#include "api_test_support.hpp"
#include "client/readers/pushed_rows.hpp"
#include "late_cluster.hpp"
#include "node/test_node.hpp"
#include "serialization/protocol/ts/get_range.hpp"
#include "support/within_bound.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::test_node::cluster;

using yvo::client::test_support::day;
using yvo::client::test_support::rows;

// A table "q" with one column of every pushable kind and daily shards, and
// `count` rows over three days, pushed through the flat interface.
struct pushed_table : rows
{
    pushed_table(yvo_handle_t h, std::size_t count) : rows{count}
    {
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"d", yvo_ts_column_double},
                                                {"i", yvo_ts_column_int64},
                                                {"ts", yvo_ts_column_timestamp},
                                                {"b", yvo_ts_column_blob},
                                                {"s", yvo_ts_column_string}};
        EXPECT_EQ(yvo_ts_create(h, "q", day * 1000, columns, 6), yvo_e_ok);
        const auto pushed = table("q");
        EXPECT_EQ(yvo_exp_batch_push(h, yvo_exp_batch_push_transactional, &pushed, nullptr, 1), yvo_e_ok);
    }

    // Rows by time.
    std::vector<std::size_t> order() const
    {
        std::vector<std::size_t> by_time(times.size());
        for (std::size_t i = 0; i < by_time.size(); ++i)
            by_time[i] = i;
        std::ranges::sort(by_time, {}, [&](std::size_t i) { return times[i].tv_sec; });
        return by_time;
    }
};

constexpr std::int64_t start = 1000 * day;

const yvo_ts_column_info_t read_columns[] = {{"s", yvo_ts_column_string},
                                             {"d", yvo_ts_column_double},
                                             {"i", yvo_ts_column_int64},
                                             {"ts", yvo_ts_column_timestamp},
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
    const yvo_ts_column_info_t wrong[] = {{"d", yvo_ts_column_int64}};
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

    const yvo_ts_range_t ranges[] = {{{start, 0}, {start + day, 0}}, {{start + 10, 0}, {start, 0}}};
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
    const yvo_ts_range_t all{{start, 0}, {start + 3 * day, 0}};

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
            EXPECT_EQ(x, table.doubles[i]);
            std::int64_t n = 0;
            ASSERT_EQ(yvo_ts_row_get_int64(reader, 2, &n), yvo_e_ok);
            EXPECT_EQ(n, table.ints[i]);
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

TEST(local_table_functions, readers_used_in_turn_each_keep_their_own_rows_until_released)
{
    // Calls alternate between two readers of one thread, one a row ahead:
    // each call reaches its own reader, and a released one is refused at
    // once while the other goes on.
    cluster nodes;
    open_handle h;
    ASSERT_EQ(yvo_connect(h, nodes.uri().c_str()), yvo_e_ok);
    constexpr std::size_t count = 6;
    pushed_table table{h, count};
    const yvo_ts_column_info_t doubles[] = {{"d", yvo_ts_column_double}};
    const yvo_ts_column_info_t integers[] = {{"i", yvo_ts_column_int64}};
    yvo_local_table_t a = nullptr, b = nullptr;
    ASSERT_EQ(yvo_ts_local_table_init(h, "q", doubles, 1, &a), yvo_e_ok);
    ASSERT_EQ(yvo_ts_local_table_init(h, "q", integers, 1, &b), yvo_e_ok);
    const yvo_ts_range_t all{{start, 0}, {start + 3 * day, 0}};
    ASSERT_EQ(yvo_ts_table_get_ranges(a, &all, 1), yvo_e_ok);
    ASSERT_EQ(yvo_ts_table_get_ranges(b, &all, 1), yvo_e_ok);
    const auto order = table.order();
    yvo_timespec_t time;
    ASSERT_EQ(yvo_ts_table_next_row(a, &time), yvo_e_ok);
    for (std::size_t k = 0; k + 1 < count; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(yvo_ts_table_next_row(a, &time), yvo_e_ok);
        EXPECT_EQ(time.tv_sec, table.times[order[k + 1]].tv_sec);
        ASSERT_EQ(yvo_ts_table_next_row(b, &time), yvo_e_ok);
        EXPECT_EQ(time.tv_sec, table.times[order[k]].tv_sec);
        double x = 0;
        std::int64_t n = 0;
        ASSERT_EQ(yvo_ts_row_get_double(a, 0, &x), yvo_e_ok);
        ASSERT_EQ(yvo_ts_row_get_int64(b, 0, &n), yvo_e_ok);
        EXPECT_EQ(x, table.doubles[order[k + 1]]);
        EXPECT_EQ(n, table.ints[order[k]]);
        EXPECT_EQ(yvo_ts_row_get_double(b, 0, &x), yvo_e_incompatible_type);
        EXPECT_EQ(yvo_ts_row_get_int64(a, 0, &n), yvo_e_incompatible_type);
    }
    double x = 0;
    ASSERT_EQ(yvo_ts_row_get_double(a, 0, &x), yvo_e_ok);
    yvo_release(h, a);
    EXPECT_EQ(yvo_ts_row_get_double(a, 0, &x), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(h),
              std::make_pair(yvo_e_invalid_argument,
                             std::string{"at yvo_ts_row_get_double: Got released local table"}));
    ASSERT_EQ(yvo_ts_table_next_row(b, &time), yvo_e_ok);
    std::int64_t n = 0;
    ASSERT_EQ(yvo_ts_row_get_int64(b, 0, &n), yvo_e_ok);
    EXPECT_EQ(n, table.ints[order[count - 1]]);
    EXPECT_EQ(last_error(h), std::make_pair(yvo_e_ok, std::string{}));
    EXPECT_EQ(yvo_ts_table_next_row(a, &time), yvo_e_invalid_argument);
    yvo_release(h, b);
}

// With a stabilization wait, a read that its node leaves unanswered ends
// on the time-out of its last attempt, within reader.h's three time-outs
// and the pauses, as without the wait: the reader sent it again after each
// time-out itself. Waiting for the ring and reading again (13.2 s at a
// time-out of 1 s for the read, 6.4 s for the reader's making) would
// multiply that bound.
TEST(reader_time_outs, a_local_table_read_with_a_stabilization_wait_ends_within_its_bound)
{
    using yvo::api::test_support::late_cluster;
    const yvo_ts_column_info_t columns[] = {{"v", yvo_ts_column_int64}};
    const auto read = yvo::api::test_support::time_late_read([&](late_cluster & c, bool late) {
        yvo_local_table_t reader = nullptr;
        EXPECT_EQ(yvo_ts_local_table_init(c.handle, "late", columns, 1, &reader), yvo_e_ok);
        if (late) c.make_late(yvo::protocol::ts::get_range::number);
        const yvo_error_t code = yvo_ts_table_get_ranges(reader, &late_cluster::whole, 1);
        yvo_release(c.handle, reader);
        return code;
    });
    EXPECT_EQ(read.timely_code, yvo_e_ok);
    EXPECT_EQ(read.code, yvo_e_timeout);
    EXPECT_TRUE(yvo::test::within(read.took, yvo::api::test_support::reader_time_out_bound(read.timely)));

    // The reader made on a handle that has not read the table's definition,
    // every reply of the node that holds it late.
    const auto made = yvo::api::test_support::time_late_read([&](late_cluster & c, bool late) {
        if (late) c.make_late(0, 0, c.owner_of("late"));
        yvo_local_table_t reader = nullptr;
        const yvo_error_t code = yvo_ts_local_table_init(c.fresh, "late", columns, 1, &reader);
        yvo_release(c.fresh, reader);
        return code;
    });
    EXPECT_EQ(made.timely_code, yvo_e_ok);
    EXPECT_EQ(made.code, yvo_e_timeout);
    EXPECT_TRUE(yvo::test::within(made.took, yvo::api::test_support::reader_time_out_bound(made.timely)));
}

} // namespace YVO_FILE_ID
