// The readers of a whole table send each node the same request every time
// (the same select, the same listing of shards): an answer a node gave an
// earlier read, played back in place of its own once the table grew, would
// hand out the rows the table held then. Each read must refuse it, failing
// or reading again, and never answer success with rows missing.

#include "client/tables/evaluate_select_message.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"
#include "serialization/protocol/ts/get_range.hpp"
#include "serialization/protocol/ts/table_listings.hpp"

#include "connected_cluster.hpp"
#include "hourly_table.hpp"
#include "query_table.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::connected_cluster;

constexpr std::int64_t base_s = 1'700'000'000;
constexpr std::int64_t first_hours = 24;
constexpr std::int64_t more_hours = 24;
constexpr yvo_ts_range_t whole{{base_s, 0}, {base_s + (first_hours + more_hours) * 3'600, 0}};

struct read_outcome
{
    yvo_error_t code = yvo_e_ok;
    std::size_t rows = 0;
};

read_outcome random_read(yvo_handle_t handle)
{
    const char * columns[] = {"$timestamp", "v"};
    yvo_random_reader_t reader = nullptr;
    read_outcome out{yvo_random_reader_init(handle, "grown", columns, 2, nullptr, &reader)};
    if (out.code != yvo_e_ok) return out;
    yvo_exp_batch_push_table_data_t data{};
    out.code = yvo_random_reader_fetch(reader, &whole, 1, &data);
    if (out.code == yvo_e_ok) out.rows = data.row_count;
    yvo_release(handle, reader);
    return out;
}

read_outcome bulk_read(yvo_handle_t handle)
{
    const yvo_bulk_reader_table_t table{"grown", &whole, 1};
    yvo_bulk_reader_t reader = nullptr;
    read_outcome out{yvo_bulk_reader_fetch(handle, nullptr, 0, &table, 1, &reader)};
    while (out.code == yvo_e_ok) {
        yvo_exp_batch_push_table_data_t * data = nullptr;
        out.code = yvo_bulk_reader_get_data(reader, &data, 0);
        if (data != nullptr) out.rows += data->row_count;
        yvo_release(handle, data);
    }
    if (out.code == yvo_e_iterator_end) out.code = yvo_e_ok;
    yvo_release(handle, reader);
    return out;
}

read_outcome local_read(yvo_handle_t handle, bool stream)
{
    const yvo_ts_column_info_t columns[] = {{"v", yvo_ts_column_int64}};
    yvo_local_table_t reader = nullptr;
    read_outcome out{yvo_ts_local_table_init(handle, "grown", columns, 1, &reader)};
    if (out.code != yvo_e_ok) return out;
    out.code =
        stream ? yvo_ts_table_stream_ranges(reader, &whole, 1) : yvo_ts_table_get_ranges(reader, &whole, 1);
    yvo_timespec_t time{};
    while (out.code == yvo_e_ok && (out.code = yvo_ts_table_next_row(reader, &time)) == yvo_e_ok)
        ++out.rows;
    if (out.code == yvo_e_iterator_end) out.code = yvo_e_ok;
    yvo_release(handle, reader);
    return out;
}

read_outcome select_read(yvo_handle_t handle)
{
    const auto table = yvo::api::test_support::run_query(handle, "SELECT v FROM grown");
    return {table.code, table.code == yvo_e_ok ? table.rows.size() : 0};
}

struct reader_case
{
    const char * name;
    std::function<read_outcome(yvo_handle_t)> read;
    // The protocol message of its reads of rows.
    std::uint16_t rows_message;
};

const reader_case readers[] = {
    {"random reader", random_read, protocol::ts::evaluate_select::number},
    {"bulk reader", bulk_read, protocol::ts::bulk_reader::number},
    {"local table reader", [](yvo_handle_t h) { return local_read(h, false); },
     protocol::ts::get_range::number},
    {"local table stream", [](yvo_handle_t h) { return local_read(h, true); },
     protocol::ts::get_range::number},
    {"SELECT", select_read, protocol::ts::evaluate_select::number},
};

// The rows of hours [from, to), one a shard, pushed at once.
void push_hours(yvo_handle_t handle, std::int64_t from, std::int64_t to)
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> values;
    for (std::int64_t h = from; h < to; ++h) {
        times.push_back({base_s + h * 3'600, 0});
        values.push_back(h);
    }
    const yvo_exp_batch_push_column_t pushed[] = {{"v", yvo_ts_column_int64, values.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = "grown";
    table.data = {times.size(), 1, times.data(), pushed};
    ASSERT_EQ(yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &table, nullptr, 1), yvo_e_ok);
}

// Each node plays back, for its next three answers to the reader's reads
// of rows, to its listing of shards or to anything, the answer it gave the
// same request (or its last answer) before the table grew: the read fails
// as an unreadable answer, or reads every row, and the next read without
// the fault reads every row.
TEST(whole_table_read_replay, an_earlier_answer_played_back_never_passes_for_the_grown_table)
{
    const std::uint16_t listing = protocol::ts::get_shards::number;
    for (const auto & reader : readers) {
        SCOPED_TRACE(reader.name);
        for (const auto kind : {test_node::fault::recorded_reply, test_node::fault::previous_reply}) {
            SCOPED_TRACE(kind == test_node::fault::recorded_reply ? "recorded reply" : "previous reply");
            for (const std::uint16_t message : {reader.rows_message, listing, std::uint16_t{0}}) {
                SCOPED_TRACE(message);
                connected_cluster cluster{3};
                // Few shards a batch: the reads go in pieces, after a listing.
                ASSERT_EQ(yvo_option_set_client_max_batch_load(cluster.handle, 4), yvo_e_ok);
                yvo::api::test_support::create_hourly_table(cluster.handle, "grown", base_s, first_hours);
                // The answers the nodes give now, which anyone on the path may
                // record.
                const read_outcome before = reader.read(cluster.handle);
                ASSERT_EQ(before.code, yvo_e_ok);
                ASSERT_EQ(before.rows, static_cast<std::size_t>(first_hours));
                push_hours(cluster.handle, first_hours, first_hours + more_hours);
                cluster.nodes.change_faults([&](test_node::fault_switches & f) {
                    for (auto & node : f.nodes)
                        node.reply = {.kind = kind, .times = 3, .message = message};
                });
                const read_outcome replayed = reader.read(cluster.handle);
                if (replayed.code == yvo_e_ok) {
                    EXPECT_EQ(replayed.rows, static_cast<std::size_t>(first_hours + more_hours));
                }
                cluster.heal();
                const read_outcome afterwards = reader.read(cluster.handle);
                EXPECT_EQ(afterwards.code, yvo_e_ok);
                EXPECT_EQ(afterwards.rows, static_cast<std::size_t>(first_hours + more_hours));
            }
        }
    }
}

} // namespace YVO_FILE_ID
