// The local table reader beside another client's push without a
// transaction. The reader asks a node for each column of a bucket in a
// request of its own, and such a push changes the latest rows at once: one
// that lands between the requests leaves the bucket's later columns with
// rows the earlier ones lack. Here the node holds the reader's first column
// read until the other handle's push is stored, so that it lands there
// every time. The reader hands out every row whole (the pushed ones with
// the rest, read again), or, when such a push meets each of its reads,
// fails saying why and hands out nothing: never a row without a cell.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"
#include "read_rows.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

constexpr std::int64_t base_s = 1'704'067'200; // 2024-01-01
constexpr std::int64_t first_rows = 10;
// Each push beside: as many rows again, later in the same hourly bucket.
constexpr std::int64_t pushed_rows = 10;

const std::vector<local_column> columns{{"k", yvo_ts_column_int64}, {"w", yvo_ts_column_int64}};

// Rows `first` to `first + count` of t: k = r and w = 1000 + r, r seconds
// after the base.
yvo_error_t push_rows(yvo_handle_t handle, yvo_exp_batch_push_mode_t mode, std::int64_t first,
                      std::int64_t count)
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> k, w;
    for (std::int64_t r = first; r < first + count; ++r) {
        times.push_back({base_s + r, 0});
        k.push_back(r);
        w.push_back(1000 + r);
    }
    const yvo_exp_batch_push_column_t data[] = {{"k", yvo_ts_column_int64, k.data()},
                                                {"w", yvo_ts_column_int64, w.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {times.size(), 2, times.data(), data};
    return yvo_exp_batch_push(handle, mode, &table, nullptr, 1);
}

std::vector<read_row> whole_rows(std::int64_t count)
{
    std::vector<read_row> rows;
    for (std::int64_t r = 0; r < count; ++r)
        rows.push_back({{base_s + r, 0}, {std::to_string(r), std::to_string(1000 + r)}});
    return rows;
}

struct push_beside
{
    const char * name;
    yvo_exp_batch_push_mode_t mode;
    // Whether a push lands between the columns of every read the reader
    // makes, or of its first alone.
    bool at_every_read;
    // Read one shard at a time rather than at once.
    bool streamed = false;
};

class local_reads_beside_pushes : public ::testing::TestWithParam<push_beside>
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(yvo_connect(other_, c_.nodes.uri().c_str()), yvo_e_ok);
        ASSERT_EQ(
            run_query(c_.handle, "CREATE TABLE t ($timestamp TIMESTAMP, k INT64, w INT64) SHARD_SIZE = 1h")
                .code,
            yvo_e_ok);
        ASSERT_EQ(push_rows(c_.handle, yvo_exp_batch_push_transactional, 0, first_rows), yvo_e_ok);
    }

    void TearDown() override { c_.nodes.pushes(0).set_read_pause({}); }

    // From now on the node, serving the reader's request for its first
    // column (k), holds it until the other handle pushed the next rows, the
    // way the case says; the reads of every column alternate, k first.
    void push_between_columns()
    {
        c_.nodes.pushes(0).set_read_pause([this](const std::string & table) {
            if (table != "t" || reads_++ % 2 != 0) return;
            if (!GetParam().at_every_read && pushes_ != 0) return;
            const auto first = first_rows + pushed_rows * pushes_++;
            pushed_ = push_rows(other_, GetParam().mode, first, pushed_rows);
        });
    }

    connected_cluster c_{1};
    open_handle other_;
    std::atomic<std::size_t> reads_{0};
    std::atomic<std::int64_t> pushes_{0};
    std::atomic<yvo_error_t> pushed_{yvo_e_ok};
};

TEST_P(local_reads_beside_pushes, hand_out_whole_rows_or_fail_saying_why)
{
    const yvo_ts_column_info_t infos[] = {{"k", yvo_ts_column_int64}, {"w", yvo_ts_column_int64}};
    yvo_local_table_t reader = nullptr;
    ASSERT_EQ(yvo_ts_local_table_init(c_.handle, "t", infos, 2, &reader), yvo_e_ok);
    push_between_columns();
    const yvo_ts_range_t range{{base_s, 0}, {base_s + 3'600, 0}};
    const yvo_error_t code = GetParam().streamed ? yvo_ts_table_stream_ranges(reader, &range, 1)
                                                 : yvo_ts_table_get_ranges(reader, &range, 1);
    ASSERT_EQ(pushed_.load(), yvo_e_ok);
    ASSERT_GE(pushes_.load(), 1);
    if (!GetParam().at_every_read) {
        ASSERT_EQ(code, yvo_e_ok) << last_error(c_.handle).second;
        // The pushed rows came in while the read ran: whole, with the rest.
        EXPECT_EQ(local_rows(c_.handle, reader, columns), whole_rows(first_rows + pushed_rows));
    } else {
        EXPECT_EQ(code, yvo_e_conflict);
        const auto [last, text] = last_error(c_.handle);
        EXPECT_EQ(last, yvo_e_conflict);
        EXPECT_NE(text.find("The rows of table 't' changed between the reads of its columns"),
                  std::string::npos)
            << text;
        yvo_timespec_t at{};
        EXPECT_EQ(yvo_ts_table_next_row(reader, &at), yvo_e_invalid_iterator);
    }
    c_.nodes.pushes(0).set_read_pause({});
    // Read again with nothing beside: every row pushed, whole.
    ASSERT_EQ(yvo_ts_table_get_ranges(reader, &range, 1), yvo_e_ok);
    EXPECT_EQ(local_rows(c_.handle, reader, columns), whole_rows(first_rows + pushed_rows * pushes_.load()));
    yvo_release(c_.handle, reader);
}

INSTANTIATE_TEST_SUITE_P(pushes, local_reads_beside_pushes,
                         ::testing::Values(push_beside{"fast_once", yvo_exp_batch_push_fast, false},
                                           push_beside{"asynchronous_once", yvo_exp_batch_push_async, false},
                                           push_beside{"fast_once_streamed", yvo_exp_batch_push_fast, false,
                                                       true},
                                           push_beside{"fast_at_every_read", yvo_exp_batch_push_fast, true}),
                         [](const auto & info) { return std::string{info.param.name}; });

} // namespace YVO_FILE_ID
