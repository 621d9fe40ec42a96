// Reads of a whole table after a node stopped and came back into the ring.
// A handle that walked the ring while the node was away holds a map that is
// complete without it; found by the fault soak: a bulk read then asked only
// the other nodes and answered every row of the stopped node missing, with
// success.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "year_counts.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::daily_int64_table;
using yvo::api::test_support::last_error;
using yvo::api::test_support::read_count;
using yvo::api::test_support::selected_count;

constexpr std::int64_t day = 86'400;
constexpr std::int64_t days = 12;

// One row a day in 1970, each `offset` seconds into its day: the rows reach
// every node.
yvo_error_t push_a_row_a_day(yvo_handle_t handle, yvo_exp_batch_push_mode_t mode, std::int64_t offset)
{
    std::vector<yvo_timespec_t> stamps;
    std::vector<std::int64_t> values;
    for (std::int64_t d = 0; d < days; ++d) {
        stamps.push_back({d * day + offset, 0});
        values.push_back(offset);
    }
    const yvo_exp_batch_push_column_t data[] = {{"n", yvo_ts_column_int64, values.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {stamps.size(), 1, stamps.data(), data};
    return yvo_exp_batch_push(handle, mode, &table, nullptr, 1);
}

// The same rows by INSERT.
yvo_error_t insert_a_row_a_day(yvo_handle_t handle, std::int64_t offset)
{
    std::string statement = "INSERT INTO t ($timestamp, n) VALUES ";
    for (std::int64_t d = 0; d < days; ++d) {
        const std::int64_t at = d * day + offset;
        statement += (d == 0 ? "" : ", ") + std::string{"(1970-01-"} + (d + 1 < 10 ? "0" : "") +
                     std::to_string(d + 1) + "T00:" + (at % day / 60 < 10 ? "0" : "") +
                     std::to_string(at % day / 60) + ":" + (at % 60 < 10 ? "0" : "") +
                     std::to_string(at % 60) + ", " + std::to_string(offset) + ")";
    }
    yvo_query_result_t * result = nullptr;
    const yvo_error_t code = yvo_query(handle, statement.c_str(), &result);
    if (result != nullptr) yvo_release(handle, result);
    return code;
}

// What the handle asks while the node is away, so that it walks the ring
// without it: a read of the table, or the stopped node's topology (whose
// failure has the handle connect to its seeds again).
struct away_call
{
    const char * what;
    void (*call)(yvo_handle_t handle, const std::string & stopped_uri);
};

const away_call away_calls[] = {
    {"a bulk read", [](yvo_handle_t handle, const std::string &) { (void)read_count(handle); }},
    {"the stopped node's topology",
     [](yvo_handle_t handle, const std::string & uri) {
         const char * text = nullptr;
         std::size_t length = 0;
         if (yvo_node_topology(handle, uri.c_str(), &text, &length) == yvo_e_ok) yvo_release(handle, text);
     }},
};

// Rows pushed in each mode and inserted before the stop and after the node
// is back; while it is away the handle walks the ring without it. Every row
// answered as written is read back, by the bulk reader and by SELECT, on two
// and three nodes, whichever node stops.
TEST(node_rejoin_rows, every_row_written_before_and_after_a_stop_and_rejoin_is_read_back)
{
    const yvo_exp_batch_push_mode_t modes[] = {yvo_exp_batch_push_transactional, yvo_exp_batch_push_fast};
    for (const auto & away : away_calls)
        for (const std::size_t nodes : {2u, 3u})
            for (std::size_t stopped = 0; stopped < nodes; ++stopped) {
                SCOPED_TRACE(std::string{away.what} + ", " + std::to_string(nodes) + " nodes, node " +
                             std::to_string(stopped) + " stopped");
                daily_int64_table t{nodes};
                auto & c = t.c;
                ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
                // A call whose node does not answer then connects the handle to
                // its seeds again, which walks the ring anew.
                ASSERT_EQ(yvo_option_set_stabilization_max_wait(c.handle, 1'000), yvo_e_ok);
                std::uint64_t written = 0;
                const auto write_all = [&](std::int64_t first_offset) {
                    std::int64_t offset = first_offset;
                    for (const auto mode : modes) {
                        ASSERT_EQ(push_a_row_a_day(c.handle, mode, offset++), yvo_e_ok)
                            << last_error(c.handle).second;
                        written += days;
                    }
                    ASSERT_EQ(insert_a_row_a_day(c.handle, offset++), yvo_e_ok)
                        << last_error(c.handle).second;
                    written += days;
                };
                write_all(1);
                const std::string uri = "127.0.0.1:" + std::to_string(c.nodes.endpoint(stopped).port());
                ASSERT_EQ(yvo_node_stop(c.handle, uri.c_str(), "test"), yvo_e_ok)
                    << last_error(c.handle).second;
                away.call(c.handle, uri);
                c.nodes.set_away(stopped, false);
                EXPECT_EQ(read_count(c.handle), written) << last_error(c.handle).second;
                EXPECT_EQ(selected_count(c.handle), written) << last_error(c.handle).second;
                write_all(10);
                EXPECT_EQ(read_count(c.handle), written) << last_error(c.handle).second;
                EXPECT_EQ(selected_count(c.handle), written) << last_error(c.handle).second;
            }
}

constexpr yvo_ts_range_t year{{0, 0}, {365 * day, 0}};

// The rows of "t" in 1970 by the random reader; nothing when the read
// failed.
std::optional<std::uint64_t> random_read_count(yvo_handle_t handle)
{
    const char * columns[] = {"$timestamp", "n"};
    yvo_random_reader_t reader = nullptr;
    if (yvo_random_reader_init(handle, "t", columns, 2, nullptr, &reader) != yvo_e_ok) return std::nullopt;
    yvo_exp_batch_push_table_data_t data{};
    std::optional<std::uint64_t> count;
    if (yvo_random_reader_fetch(reader, &year, 1, &data) == yvo_e_ok) count = data.row_count;
    yvo_release(handle, reader);
    return count;
}

// The same by a local table reader, its ranges read whole or streamed.
std::optional<std::uint64_t> local_table_count(yvo_handle_t handle, bool stream)
{
    const yvo_ts_column_info_t columns[] = {{"n", yvo_ts_column_int64}};
    yvo_local_table_t reader = nullptr;
    if (yvo_ts_local_table_init(handle, "t", columns, 1, &reader) != yvo_e_ok) return std::nullopt;
    yvo_error_t code =
        stream ? yvo_ts_table_stream_ranges(reader, &year, 1) : yvo_ts_table_get_ranges(reader, &year, 1);
    std::uint64_t rows = 0;
    yvo_timespec_t time{};
    while (code == yvo_e_ok && (code = yvo_ts_table_next_row(reader, &time)) == yvo_e_ok)
        ++rows;
    yvo_release(handle, reader);
    if (code != yvo_e_iterator_end) return std::nullopt;
    return rows;
}

struct rejoin_reader
{
    const char * name;
    std::optional<std::uint64_t> (*count)(yvo_handle_t handle);
};

const rejoin_reader rejoin_readers[] = {
    {"the random reader", random_read_count},
    {"the local table reader", [](yvo_handle_t h) { return local_table_count(h, false); }},
    {"the local table stream", [](yvo_handle_t h) { return local_table_count(h, true); }},
};

// Three nodes holding a row a day of "t" (12 rows); node `stopped` is
// stopped and the handle makes `away`'s call while it is away. The node is
// left away.
void stop_a_node_of_a_table(connected_cluster & c, std::size_t stopped, const away_call & away)
{
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
    ASSERT_EQ(yvo_option_set_stabilization_max_wait(c.handle, 1'000), yvo_e_ok);
    ASSERT_EQ(push_a_row_a_day(c.handle, yvo_exp_batch_push_transactional, 1), yvo_e_ok)
        << last_error(c.handle).second;
    const std::string uri = "127.0.0.1:" + std::to_string(c.nodes.endpoint(stopped).port());
    ASSERT_EQ(yvo_node_stop(c.handle, uri.c_str(), "test"), yvo_e_ok) << last_error(c.handle).second;
    away.call(c.handle, uri);
}

constexpr std::size_t three_nodes = 3;

// The same for the readers that the test above leaves out: found by the
// fault soak too, where a random reader made after yvo_node_stop and the
// node's return asked only the other nodes and answered 0 with the stopped
// node's rows missing.
TEST(node_rejoin_rows, the_other_readers_of_a_whole_table_read_every_row_after_a_stop_and_rejoin)
{
    for (const auto & reader : rejoin_readers)
        for (const auto & away : away_calls)
            for (std::size_t stopped = 0; stopped < three_nodes; ++stopped) {
                SCOPED_TRACE(std::string{reader.name} + ", " + away.what + ", node " +
                             std::to_string(stopped) + " stopped");
                daily_int64_table t{three_nodes};
                stop_a_node_of_a_table(t.c, stopped, away);
                ASSERT_FALSE(testing::Test::HasFatalFailure());
                t.c.nodes.set_away(stopped, false);
                EXPECT_EQ(reader.count(t.c.handle), static_cast<std::uint64_t>(days))
                    << last_error(t.c.handle).second;
            }
}

// A random reader made while the node is away, fetched once the node is
// back, reads every row or fails. Before, the reader kept the ring map it
// was made on, which lacked the node: the fetch asked only the other nodes
// and answered 0 with 7 to 9 of the 12 rows.
TEST(node_rejoin_rows, a_random_reader_made_while_a_node_was_away_reads_every_row_or_fails)
{
    for (const auto & away : away_calls)
        for (std::size_t stopped = 0; stopped < three_nodes; ++stopped) {
            SCOPED_TRACE(std::string{away.what} + ", node " + std::to_string(stopped) + " stopped");
            daily_int64_table t{three_nodes};
            stop_a_node_of_a_table(t.c, stopped, away);
            ASSERT_FALSE(testing::Test::HasFatalFailure());
            const char * columns[] = {"$timestamp", "n"};
            yvo_random_reader_t reader = nullptr;
            const yvo_error_t made = yvo_random_reader_init(t.c.handle, "t", columns, 2, nullptr, &reader);
            t.c.nodes.set_away(stopped, false);
            if (made != yvo_e_ok) continue;
            yvo_exp_batch_push_table_data_t data{};
            const yvo_error_t code = yvo_random_reader_fetch(reader, &year, 1, &data);
            if (code == yvo_e_ok) {
                EXPECT_EQ(data.row_count, static_cast<std::size_t>(days));
            }
            yvo_release(t.c.handle, reader);
        }
}

} // namespace YVO_FILE_ID
