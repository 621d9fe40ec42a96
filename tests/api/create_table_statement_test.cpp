// A table made by CREATE TABLE through yvo_query holds what is pushed to it
// exactly as one made by yvo_ts_create_ex: the rows come back by range reads
// and by SELECT, with and without IN RANGE.

#include "serialization/protocol/ts/get_columns.hpp"

#include "connected_cluster.hpp"
#include "query_table.hpp"
#include "read_rows.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::api::test_support;

using rows_t = std::vector<std::vector<std::string>>;

// 2024-01-02 00:00 UTC and two rows an hour and a day later: three shards of one hour.
constexpr std::int64_t day = 1'704'153'600;
constexpr std::int64_t hour = 3600;

void push_rows(connected_cluster & c, const char * table)
{
    std::vector<yvo_timespec_t> times{{day, 0}, {day + hour, 0}, {day + 24 * hour, 0}};
    std::vector<std::int64_t> ids{1, 2, 3};
    std::vector<yvo_string_t> sides{{"BUY", 3}, {"SELL", 4}, {"BUY", 3}};
    const yvo_exp_batch_push_column_t columns[] = {{"order_id", yvo_ts_column_int64, ids.data()},
                                                   {"side", yvo_ts_column_string, sides.data()}};
    yvo_exp_batch_push_table_t pushed{};
    pushed.name = table;
    pushed.data = {times.size(), 2, times.data(), columns};
    ASSERT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_fast, &pushed, nullptr, 1), yvo_e_ok)
        << last_error(c.handle).second;
}

std::vector<read_row> range_read(connected_cluster & c, const char * table)
{
    const std::vector<local_column> columns{{"order_id", yvo_ts_column_int64},
                                            {"side", yvo_ts_column_string}};
    const yvo_ts_column_info_t infos[] = {{"order_id", yvo_ts_column_int64}, {"side", yvo_ts_column_string}};
    const yvo_ts_range_t whole{{0, 0}, {day + 48 * hour, 0}};
    yvo_local_table_t reader = nullptr;
    EXPECT_EQ(yvo_ts_local_table_init(c.handle, table, infos, 2, &reader), yvo_e_ok)
        << last_error(c.handle).second;
    if (reader == nullptr) return {};
    EXPECT_EQ(yvo_ts_table_get_ranges(reader, &whole, 1), yvo_e_ok) << last_error(c.handle).second;
    auto rows = local_rows(c.handle, reader, columns);
    yvo_release(c.handle, reader);
    return rows;
}

void expect_rows_back(connected_cluster & c, const char * table)
{
    SCOPED_TRACE(table);
    push_rows(c, table);
    EXPECT_EQ(range_read(c, table), (std::vector<read_row>{{{day, 0}, {"1", "BUY"}},
                                                           {{day + hour, 0}, {"2", "SELL"}},
                                                           {{day + 24 * hour, 0}, {"3", "BUY"}}}));

    const rows_t all{{"1", "BUY"}, {"2", "SELL"}, {"3", "BUY"}};
    const query_table selected = run_query(c.handle, std::string{"SELECT order_id, side FROM "} + table);
    ASSERT_EQ(selected.code, yvo_e_ok) << selected.message;
    EXPECT_EQ(selected.rows, all);

    const query_table ranged = run_query(c.handle, std::string{"SELECT order_id, side FROM "} + table +
                                                       " IN RANGE(2024-01-02, +2h)");
    ASSERT_EQ(ranged.code, yvo_e_ok) << ranged.message;
    EXPECT_EQ(ranged.rows, (rows_t{{"1", "BUY"}, {"2", "SELL"}}));
}

TEST(create_table_statement, rows_pushed_read_back_as_from_the_flat_creation)
{
    connected_cluster c{3};
    const std::vector<yvo_ts_column_info_ex_t> columns{{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                                       {"order_id", yvo_ts_column_int64, nullptr},
                                                       {"side", yvo_ts_column_string, nullptr}};
    ASSERT_EQ(yvo_ts_create_ex(c.handle, "flat", 3'600'000, columns.data(), columns.size(), 0), yvo_e_ok);
    expect_rows_back(c, "flat");

    const query_table created = run_query(
        c.handle, "CREATE TABLE fx ($timestamp TIMESTAMP, order_id INT64, side STRING) SHARD_SIZE = 1h");
    ASSERT_EQ(created.code, yvo_e_ok) << created.message;
    expect_rows_back(c, "fx");
}

// Without "$timestamp" the statement makes a general table: one shard for all
// time whatever SHARD_SIZE says, rows without times. What the language takes
// on it works; what it refuses on it (a time range, IMPORT, which pushes rows
// by their times) is refused before anything is sent, and rows pushed with
// times are kept, never reported written and then lost.
TEST(create_table_statement, a_general_table_takes_what_the_language_allows_on_it)
{
    connected_cluster c{3};
    const query_table created =
        run_query(c.handle, "CREATE TABLE ticks_c (sym STRING, price DOUBLE, qty INT64) SHARD_SIZE = 1d");
    ASSERT_EQ(created.code, yvo_e_ok) << created.message;
    const auto table = c.nodes.tables().find("ticks_c");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->flags, 4u);
    EXPECT_EQ(table->shard_size, std::numeric_limits<std::int64_t>::max());

    ASSERT_EQ(run_query(c.handle, "INSERT INTO ticks_c (sym, qty) VALUES ('A', 3)").code, yvo_e_ok);
    std::int64_t quantities[] = {4, 5};
    const yvo_exp_batch_push_column_t columns[] = {{"qty", yvo_ts_column_int64, quantities}};
    const yvo_timespec_t times[] = {{day, 0}, {day + 24 * hour, 0}};
    yvo_exp_batch_push_table_t pushed{};
    pushed.name = "ticks_c";
    pushed.data = {2, 1, times, columns};
    ASSERT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_transactional, &pushed, nullptr, 1), yvo_e_ok)
        << last_error(c.handle).second;

    const query_table selected = run_query(c.handle, "SELECT sym, qty FROM ticks_c");
    ASSERT_EQ(selected.code, yvo_e_ok) << selected.message;
    EXPECT_EQ(selected.rows, (rows_t{{"A", "3"}, {"<null>", "4"}, {"<null>", "5"}}));
    const query_table counted = run_query(c.handle, "SELECT count(qty) FROM ticks_c");
    ASSERT_EQ(counted.code, yvo_e_ok) << counted.message;
    EXPECT_EQ(counted.rows, (rows_t{{"3"}}));

    ASSERT_EQ(run_query(c.handle, "CREATE TABLE ticks_d (sym STRING, price DOUBLE, qty INT64)").code,
              yvo_e_ok);
    const std::size_t before = c.nodes.requests().size();
    // Each refusal names the table and says what the statement needs, in
    // the statement's message and after the code's text in the last error.
    const std::string no_range =
        "Table 'ticks_c' has no $timestamp column: a statement that reads it reads all of "
        "its rows, without a time range (IN). Leave out IN, or read tables with a "
        "$timestamp column.";
    const std::string no_import =
        "Table 'ticks_c' has no $timestamp column: IMPORT writes into a table with a "
        "$timestamp column, the file's rows at their times. Write into this table with "
        "INSERT.";
    const struct
    {
        std::string statement;
        std::string message;
    } refusals[] = {
        {"SELECT qty FROM ticks_c IN RANGE(2024-01-02, +1d)", no_range},
        {"SELECT qty FROM ticks_c, ticks_d IN RANGE(2024-01-02, +1d)", no_range},
        {"IMPORT INTO ticks_c FILES (uris = ['/nowhere.csv'])", no_import},
    };
    for (const auto & refusal : refusals) {
        const query_table refused = run_query(c.handle, refusal.statement);
        EXPECT_EQ(refused.code, yvo_e_not_implemented) << refusal.statement;
        EXPECT_EQ(refused.message, refusal.message) << refusal.statement;
        EXPECT_EQ(last_error(c.handle),
                  (std::pair<yvo_error_t, std::string>{
                      yvo_e_not_implemented,
                      "at yvo_query: The requested operation is not yet available.\n" + refusal.message}))
            << refusal.statement;
    }
    // The schema is read to learn the table is a general one; no rows are asked for or pushed.
    const auto requests = c.nodes.requests();
    for (std::size_t i = before; i < requests.size(); ++i)
        EXPECT_TRUE(requests[i].message == 0 || requests[i].message == protocol::ts::get_columns::number)
            << "message " << requests[i].message;
}

} // namespace YVO_FILE_ID
