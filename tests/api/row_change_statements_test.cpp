#include "client/tables/delete_where_message.hpp"
#include "client/tables/update_where_message.hpp"
#include "records/entries/bucket_names.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"
#include "read_rows.hpp"
#include "support/time_literal.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::bulk_rows;
using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;
using yvo::api::test_support::query_table;
using yvo::api::test_support::read_row;
using yvo::api::test_support::run_query;

constexpr std::int64_t hour = 3600;
constexpr std::int64_t day = 24 * hour;

// Seconds since 1970 of a civil date (proleptic Gregorian, UTC), counted
// here from the calendar's own rules rather than by the library.
constexpr std::int64_t civil(std::int64_t year, std::int64_t month, std::int64_t mday, std::int64_t hours = 0)
{
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t of_era = year - era * 400;
    const std::int64_t of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + mday - 1;
    const std::int64_t of_era_days = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
    return (era * 146097 + of_era_days - 719468) * day + hours * hour;
}

static_assert(civil(1970, 1, 1) == 0);
static_assert(civil(1969, 12, 31, 18) == -6 * hour);
static_assert(civil(2000, 3, 1) == 951'868'800);

// Runs a statement that must succeed, and gives its result.
query_table succeed(yvo_handle_t handle, const std::string & text)
{
    auto result = run_query(handle, text);
    EXPECT_EQ(result.code, yvo_e_ok) << text << ": " << result.message;
    return result;
}

// Table "t" on three nodes: a row every six hours from 1970-01-01 (pushes
// take no earlier times) to 1971-03-01 (excluded), in daily shards. `n` holds the row's time in
// seconds, `v` 1 and `s` "r" and the time.
struct six_hourly_table
{
    connected_cluster c{3};
    std::vector<std::int64_t> times;

    six_hourly_table()
    {
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"n", yvo_ts_column_int64},
                                                {"v", yvo_ts_column_int64},
                                                {"s", yvo_ts_column_string}};
        EXPECT_EQ(yvo_ts_create(c.handle, "t", day * 1000, columns, 4), yvo_e_ok)
            << last_error(c.handle).second;
        for (std::int64_t at = civil(1970, 1, 1); at < civil(1971, 3, 1); at += 6 * hour)
            times.push_back(at);
        push(yvo_exp_batch_push_transactional, times, 1);
    }

    void push(yvo_exp_batch_push_mode_t mode, const std::vector<std::int64_t> & seconds, std::int64_t v,
              const std::string & text = {})
    {
        std::vector<yvo_timespec_t> stamps;
        std::vector<std::int64_t> values(seconds.size(), v);
        std::vector<std::string> texts;
        std::vector<yvo_string_t> strings;
        for (const auto at : seconds) {
            stamps.push_back({at, 0});
            texts.push_back(text.empty() ? "r" + std::to_string(at) : text);
        }
        for (const auto & t : texts)
            strings.push_back({t.data(), t.size()});
        const yvo_exp_batch_push_column_t data[] = {
            {"n", yvo_ts_column_int64, const_cast<std::int64_t *>(seconds.data())},
            {"v", yvo_ts_column_int64, values.data()},
            {"s", yvo_ts_column_string, strings.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {seconds.size(), 3, stamps.data(), data};
        ASSERT_EQ(yvo_exp_batch_push(c.handle, mode, &table, nullptr, 1), yvo_e_ok)
            << last_error(c.handle).second;
    }

    query_table query(const std::string & text) { return succeed(c.handle, text); }

    // The rows as a SELECT over all of them gives them, in time order.
    std::vector<std::vector<std::string>> selected()
    {
        return query("SELECT n, v, s FROM t IN RANGE(1960-01-01, 1980-01-01)").rows;
    }

    // The rows the bulk reader gives, with their times.
    std::vector<read_row> bulk_read()
    {
        const yvo_ts_range_t whole{{civil(1960, 1, 1), 0}, {civil(1980, 1, 1), 0}};
        const yvo_bulk_reader_table_t read{"t", &whole, 1};
        const char * wanted[] = {"n", "v", "s"};
        yvo_bulk_reader_t reader = nullptr;
        EXPECT_EQ(yvo_bulk_reader_fetch(c.handle, wanted, 3, &read, 1, &reader), yvo_e_ok)
            << last_error(c.handle).second;
        if (reader == nullptr) return {};
        auto rows = bulk_rows(c.handle, reader, 0);
        yvo_release(c.handle, reader);
        return rows;
    }

    // What both reads should give when the rows at `times` hold `v` and `s`
    // as `cells` says.
    void expect_rows(const std::vector<std::int64_t> & kept,
                     const std::function<std::vector<std::string>(std::int64_t)> & cells,
                     const std::string & context)
    {
        std::vector<std::vector<std::string>> wanted;
        std::vector<read_row> wanted_read;
        for (const auto at : kept) {
            auto row = cells(at);
            wanted.push_back(row);
            wanted_read.push_back({{at, 0}, row});
        }
        EXPECT_EQ(selected(), wanted) << context;
        EXPECT_EQ(bulk_read(), wanted_read) << context;
    }

    static std::vector<std::string> as_pushed(std::int64_t at)
    {
        return {std::to_string(at), "1", "r" + std::to_string(at)};
    }
};

TEST(row_change_statements, delete_of_time_ranges_keeps_exactly_the_rows_outside)
{
    struct range
    {
        std::int64_t begin, end;
    };
    struct deletion
    {
        const char * statement;
        std::vector<range> removed;
    };
    const std::vector<deletion> cases{
        // Ranges from before 1970: one ending at the epoch, the year's edge,
        // takes nothing; one ending half a day after it, the first two rows;
        // a year from February 1969, all of January 1970.
        {"DELETE FROM t IN RANGE(1969-12-01, 1970-01-01)", {}},
        {"DELETE FROM t IN RANGE(1969-12-31T12:00:00, +1d)",
         {{civil(1969, 12, 31, 12), civil(1970, 1, 1, 12)}}},
        {"DELETE FROM t IN RANGE(1969-02-01, +1y)", {{civil(1969, 2, 1), civil(1970, 2, 1)}}},
        // Calendar offsets: one month from the epoch, then a year from February.
        {"DELETE FROM t IN RANGE(1970-01-01, +1mon)", {{civil(1970, 1, 1), civil(1970, 2, 1)}}},
        {"DELETE FROM t IN RANGE(1970-02-01, +1y)", {{civil(1970, 2, 1), civil(1971, 2, 1)}}},
        // Bounds on row times: the row at the beginning goes, the one at the end stays.
        {"DELETE FROM t IN RANGE(1970-11-15T06:00:00, 1970-12-31T18:00:00)",
         {{civil(1970, 11, 15, 6), civil(1970, 12, 31, 18)}}},
        // February, of 28 days in 1971.
        {"DELETE FROM t IN RANGE(1971-02-01, 1971-03-01)", {{civil(1971, 2, 1), civil(1971, 3, 1)}}},
        {"DELETE FROM t IN [RANGE(1970-03-01, +1d), RANGE(1970-12-31T18:00:00, +12h)]",
         {{civil(1970, 3, 1), civil(1970, 3, 2)}, {civil(1970, 12, 31, 18), civil(1971, 1, 1, 6)}}},
        // Without IN, the statements' range: 1970 to the year 5000.
        {"DELETE FROM t", {{civil(1970, 1, 1), civil(5000, 1, 1)}}},
    };
    for (const auto & c : cases) {
        six_hourly_table t;
        t.query(c.statement);
        std::vector<std::int64_t> kept;
        for (const auto at : t.times)
            if (std::none_of(c.removed.begin(), c.removed.end(),
                             [&](const range & r) { return at >= r.begin && at < r.end; }))
                kept.push_back(at);
        t.expect_rows(kept, six_hourly_table::as_pushed, c.statement);
    }
}

TEST(row_change_statements, delete_of_duplicates_keeps_the_first_of_each)
{
    six_hourly_table t;
    const std::vector<std::int64_t> doubled{civil(1970, 1, 1), civil(1970, 1, 1, 6), civil(1970, 3, 1)};
    // The same rows again, then rows equal on time and `v` only.
    t.push(yvo_exp_batch_push_fast, doubled, 1);
    t.push(yvo_exp_batch_push_fast, {civil(1970, 1, 1)}, 1, "other text");
    t.push(yvo_exp_batch_push_fast, {civil(1970, 1, 1)}, 2, "other v");
    ASSERT_EQ(t.selected().size(), t.times.size() + 5);

    // Whole rows first: the two that differ in `s` or `v` stay.
    t.query("DELETE FROM t WHERE DUPLICATE");
    auto rows = t.selected();
    ASSERT_EQ(rows.size(), t.times.size() + 2);
    const std::string first = std::to_string(civil(1970, 1, 1));
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const auto & row) { return row[0] == first; }), 3);

    // On time and `v`: the pushed row is older than "other text".
    t.query("DELETE FROM t WHERE DUPLICATE ($timestamp, v)");
    rows = t.selected();
    ASSERT_EQ(rows.size(), t.times.size() + 1);
    std::vector<std::vector<std::string>> at_first;
    for (const auto & row : rows)
        if (row[0] == first) at_first.push_back(row);
    std::ranges::sort(at_first);
    EXPECT_EQ(at_first,
              (std::vector<std::vector<std::string>>{{first, "1", "r" + first}, {first, "2", "other v"}}));

    // Only inside the ranges: a duplicate outside stays.
    t.push(yvo_exp_batch_push_fast, {civil(1970, 3, 1), civil(1970, 6, 1)}, 1);
    t.query("DELETE FROM t IN RANGE(1970-06-01, +1d) WHERE DUPLICATE");
    EXPECT_EQ(t.selected().size(), t.times.size() + 2);
}

TEST(row_change_statements, update_then_select_shows_the_new_values)
{
    six_hourly_table t;
    // Three shards, so three entries of the transaction: it precommits,
    // then commits, and no node holds anything of it after.
    t.query("UPDATE t SET v = 7, s = 'new' IN RANGE(1969-12-31, 1970-01-03T12:00:00)");
    const auto in_update = [](std::int64_t at) {
        return at >= civil(1969, 12, 31) && at < civil(1970, 1, 3, 12);
    };
    t.expect_rows(
        t.times,
        [&](std::int64_t at) {
            return in_update(at) ? std::vector<std::string>{std::to_string(at), "7", "new"}
                                 : six_hourly_table::as_pushed(at);
        },
        "v and s set");
    for (std::size_t n = 0; n < t.c.nodes.size(); ++n)
        EXPECT_EQ(t.c.nodes.pushes(n).held(), 0u) << n;

    // NULL empties the cells: the nodes keep none, the reader reads the null string.
    t.query("UPDATE t SET s = NULL IN RANGE(1970-01-01, +6h)");
    std::size_t emptied = 0;
    for (std::size_t n = 0; n < t.c.nodes.size(); ++n)
        for (const auto & row : t.c.nodes.pushes(n).rows("t"))
            if (row.time_ns / 1'000'000'000 < civil(1970, 1, 1, 6) && !row.cells.contains("s")) ++emptied;
    EXPECT_EQ(emptied, 1u);
    const auto read = t.bulk_read();
    const auto at_epoch =
        std::ranges::find_if(read, [](const read_row & row) { return row.time.tv_sec == 0; });
    ASSERT_NE(at_epoch, read.end());
    EXPECT_EQ(at_epoch->cells, (std::vector<std::string>{"0", "7", ""}));
}

TEST(row_change_statements, conditions_over_cells_change_exactly_the_rows_they_hold_for)
{
    six_hourly_table t;
    // `n` is the row's time in seconds: on the first day the rows at 12:00
    // and 18:00 go; on the second, the rows at 12:00 and 18:00 get v = 2.
    t.query("DELETE FROM t IN RANGE(1970-01-01, +1d) WHERE n > 21600");
    t.query("UPDATE t SET v = 2 IN RANGE(1970-01-02, +1d) WHERE n > 108000 AND s != 'nothing'");
    std::vector<std::int64_t> kept;
    for (const auto at : t.times)
        if (at >= civil(1970, 1, 2) || at <= 21600) kept.push_back(at);
    t.expect_rows(
        kept,
        [](std::int64_t at) {
            auto cells = six_hourly_table::as_pushed(at);
            if (at > 108000 && at < civil(1970, 1, 3)) cells[1] = "2";
            return cells;
        },
        "after the changes");

    // A value computed from the row reads the row as it was.
    t.query("UPDATE t SET v = v + n IN RANGE(1970-01-03, +1d) WHERE v = 1");
    const auto changed = [](std::int64_t at) {
        auto cells = six_hourly_table::as_pushed(at);
        if (at > 108000 && at < civil(1970, 1, 3)) cells[1] = "2";
        if (at >= civil(1970, 1, 3) && at < civil(1970, 1, 4)) cells[1] = std::to_string(1 + at);
        return cells;
    };
    t.expect_rows(kept, changed, "after the computed update");
    for (std::size_t n = 0; n < t.c.nodes.size(); ++n)
        EXPECT_EQ(t.c.nodes.pushes(n).held(), 0u) << n;
}

// DELETE and UPDATE over two tables whose symbol columns of one name read
// different symbol tables: a text selects the rows that hold it in each
// table, whatever its code there.
TEST(row_change_statements, texts_of_symbol_columns_of_several_tables_change_the_rows_of_each)
{
    connected_cluster c{3};
    succeed(c.handle, "CREATE TABLE ga ($timestamp TIMESTAMP, y SYMBOL(ga_y), v INT64) SHARD_SIZE = 1d");
    succeed(c.handle, "CREATE TABLE gb ($timestamp TIMESTAMP, y SYMBOL(gb_y), v INT64) SHARD_SIZE = 1d");
    // Other first texts give the same texts other codes in the two tables.
    succeed(
        c.handle,
        "INSERT INTO ga ($timestamp, y, v) VALUES (1970-01-01T00:00:00, 'blue', 1), (1970-01-01T00:00:01, "
        "'red', 2), "
        "(1970-01-01T00:00:02, 'teal', 3)");
    succeed(c.handle,
            "INSERT INTO gb ($timestamp, y, v) VALUES (1970-01-01T00:00:00, 'zz', 4), (1970-01-01T00:00:01, "
            "'red', 5), "
            "(1970-01-01T00:00:02, 'blue', 6), (1970-01-01T00:00:03, 'teal', 7)");
    succeed(c.handle, "DELETE FROM ga, gb WHERE y = 'blue'");
    succeed(c.handle, "UPDATE ga, gb SET v = 0 WHERE y IN ('red', 'nothing') OR y != 'teal' AND v >= 4");
    auto rows = succeed(c.handle, "SELECT $table, y, v FROM ga, gb").rows;
    std::ranges::sort(rows);
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"ga", "red", "0"},
                                                           {"ga", "teal", "3"},
                                                           {"gb", "red", "0"},
                                                           {"gb", "teal", "7"},
                                                           {"gb", "zz", "0"}}));
}

// A text computed from the row's own cells, as a number is: a string joined
// with a literal, an int64 joined in decimal; a NULL cell joins to NULL.
TEST(row_change_statements, update_computes_texts_from_the_row)
{
    six_hourly_table t;
    t.query("UPDATE t SET s = NULL IN RANGE(1970-01-01, +6h)");
    t.query("UPDATE t SET s = s || '!' IN RANGE(1970-01-01, +1d)");
    t.query("UPDATE t SET s = v || ':' || s IN RANGE(1970-01-02, +1d) WHERE n >= 108000");
    // A SELECT shows the NULL cell as NULL, the bulk reader as the empty text.
    const auto cells = [](std::int64_t at, const std::string & null_text) {
        auto row = six_hourly_table::as_pushed(at);
        if (at == 0)
            row[2] = null_text;
        else if (at < civil(1970, 1, 2))
            row[2] += "!";
        else if (at >= 108000 && at < civil(1970, 1, 3))
            row[2] = "1:" + row[2];
        return row;
    };
    std::vector<std::vector<std::string>> wanted;
    std::vector<read_row> wanted_read;
    for (const auto at : t.times) {
        wanted.push_back(cells(at, "<null>"));
        wanted_read.push_back({{at, 0}, cells(at, "")});
    }
    EXPECT_EQ(t.selected(), wanted);
    EXPECT_EQ(t.bulk_read(), wanted_read);
    for (std::size_t n = 0; n < t.c.nodes.size(); ++n)
        EXPECT_EQ(t.c.nodes.pushes(n).held(), 0u) << n;
}

// A WHERE that names a column no table of the statement has is refused as
// SELECT refuses it, before anything is sent: no row changes, whatever the
// condition would read the missing cells as. A name a RENAME COLUMN took
// away is such a column from then on.
TEST(row_change_statements, a_condition_on_a_column_no_table_has_changes_no_row)
{
    connected_cluster c{3};
    succeed(c.handle, "CREATE TABLE uc ($timestamp TIMESTAMP, v INT64, w INT64) SHARD_SIZE = 1d");
    succeed(c.handle, "CREATE TABLE ud ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1d");
    succeed(c.handle,
            "INSERT INTO uc ($timestamp, v, w) VALUES (2024-01-01T00:00:00, 1, 10), (2024-01-02T00:00:00, 2, "
            "20)");
    // The handle's table cache reads w before the renaming.
    succeed(c.handle, "SELECT w FROM uc");
    succeed(c.handle, "ALTER TABLE uc RENAME COLUMN w TO u");
    const auto rows = [&] { return succeed(c.handle, "SELECT $timestamp, v, u FROM uc").rows; };
    const auto before = rows();
    ASSERT_EQ(before.size(), 2u);
    const struct
    {
        const char * statement;
        const char * message;
    } cases[] = {
        {"SELECT v FROM uc WHERE nosuch > 1", "Got unknown column 'nosuch' in the WHERE clause."},
        {"DELETE FROM uc WHERE nosuch IS NULL", "Got unknown column 'nosuch' in the WHERE clause."},
        {"DELETE FROM uc IN RANGE(2024-01-01, +1d) WHERE v = 1 AND nosuch = 2",
         "Got unknown column 'nosuch' in the WHERE clause."},
        {"DELETE FROM uc WHERE w IS NULL OR v > 0", "Got unknown column 'w' in the WHERE clause."},
        {"DELETE FROM uc, ud WHERE nosuch IS NULL", "Got unknown column 'nosuch' in the WHERE clause."},
        {"UPDATE uc SET v = 5 WHERE nosuch IS NULL", "Got unknown column 'nosuch' in the WHERE clause."},
        {"UPDATE uc SET v = v + 1 WHERE NOT (w > 0)", "Got unknown column 'w' in the WHERE clause."},
        {"UPDATE uc SET v = 5 WHERE nosuch IS NULL AND other IS NULL",
         "Got unknown columns 'nosuch, other' in the WHERE clause."},
        // Its SELECT is refused as any; the statement keeps none of its messages.
        {"INSERT INTO ud SELECT $timestamp, v FROM uc WHERE nosuch IS NULL", nullptr},
    };
    for (const auto & item : cases) {
        const auto result = run_query(c.handle, item.statement);
        EXPECT_EQ(result.code, yvo_e_column_not_found) << item.statement << ": " << result.message;
        const std::string refusal = "at yvo_query: The timeseries does not contain this column.";
        EXPECT_EQ(last_error(c.handle).second,
                  item.message == nullptr ? refusal : refusal + "\n" + item.message)
            << item.statement;
    }
    EXPECT_EQ(rows(), before);
    EXPECT_TRUE(succeed(c.handle, "SELECT v FROM ud").rows.empty());
    EXPECT_TRUE(c.sent(137).empty());
    EXPECT_TRUE(c.sent(138).empty());
    EXPECT_TRUE(c.sent(139).empty());

    // The renamed column's new name is one the table has.
    succeed(c.handle, "UPDATE uc SET v = 7 WHERE u = 10");
    succeed(c.handle, "DELETE FROM uc WHERE u = 20");
    EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{{"1704067200.000000000", "7", "10"}}));
}

// A WHERE whose operand types do not fit is refused as SELECT refuses it,
// with its code and message, before anything is sent. Before, DELETE and
// UPDATE sent it: the nodes made NULL of what the types do not take, so
// `$timestamp * bt IS NULL` deleted every row, and `v = 'a'` over an int64
// ran.
TEST(row_change_statements, a_condition_whose_types_do_not_fit_changes_no_row)
{
    connected_cluster c{3};
    succeed(c.handle,
            "CREATE TABLE ut ($timestamp TIMESTAMP, v INT64, bt TIMESTAMP, s STRING) SHARD_SIZE = 1d");
    succeed(c.handle,
            "INSERT INTO ut ($timestamp, v, bt, s) VALUES (2024-01-01T00:00:00, 1, 2024-01-01, 'a'), "
            "(2024-01-02T00:00:00, 2, NULL, 'b')");
    const auto rows = [&] { return succeed(c.handle, "SELECT $timestamp, v, bt, s FROM ut").rows; };
    const auto before = rows();
    ASSERT_EQ(before.size(), 2u);
    const char * const conditions[] = {
        "v = 'a'",
        "$timestamp * bt IS NULL",
        "v > 0 AND -bt < 2024-01-01",
        "(bt % 1970-01-02) IS NULL",
        "s + 1 > 2",
        "count(v) > 1",
        "cast(v AS epoch_s) > 1",
        "v AT TIME ZONE 'Asia/Tokyo' IS NULL",
    };
    for (const char * condition : conditions) {
        const std::string where = std::string{" WHERE "} + condition;
        const auto select = run_query(c.handle, "SELECT v FROM ut" + where);
        ASSERT_NE(select.code, yvo_e_ok) << condition;
        const auto refused = last_error(c.handle);
        for (const std::string & statement : {"DELETE FROM ut" + where, "UPDATE ut SET v = 5" + where}) {
            const auto answer = run_query(c.handle, statement);
            EXPECT_EQ(answer.code, select.code) << statement << ": " << answer.message;
            EXPECT_EQ(last_error(c.handle), refused) << statement;
        }
    }
    EXPECT_EQ(rows(), before);
    EXPECT_TRUE(c.sent(yvo::protocol::ts::delete_where::number).empty());
    EXPECT_TRUE(c.sent(yvo::protocol::ts::update_where_number).empty());
    EXPECT_TRUE(c.sent(yvo::protocol::ts::delete_range::number).empty());
}

// Runs `statement` on the cluster's handle while node `held` holds the first
// request it gets that carries `message`, neither applying nor answering it
// (the statement is then prepared on the other nodes and waits for that
// one); runs `meanwhile` on a second handle, which ran `before` while every
// node answered; then resumes the node. The statement's answer.
yvo_error_t run_while_a_node_holds(connected_cluster & c, std::size_t held, std::uint16_t message,
                                   const std::string & statement,
                                   const std::function<void(yvo_handle_t)> & meanwhile,
                                   const std::function<void(yvo_handle_t)> & before = {})
{
    // Connected before the node is held: a connection asks a seed node.
    yvo::api::test_support::open_handle other;
    EXPECT_EQ(yvo_connect(other, c.nodes.uri().c_str()), yvo_e_ok);
    if (before) before(other);
    c.nodes.change_faults([&](yvo::test_node::fault_switches & f) {
        f.nodes.at(held).reply = {yvo::test_node::fault::freeze, 1, {}, message};
    });
    yvo_error_t answered = yvo_e_ok;
    std::thread running{[&] { answered = run_query(c.handle, statement).code; }};
    const auto frozen = [&] {
        bool silent = false;
        c.nodes.change_faults([&](yvo::test_node::fault_switches & f) { silent = f.nodes.at(held).silent; });
        return silent;
    };
    for (int wait = 0; wait < 3000 && !frozen(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    EXPECT_TRUE(frozen()) << statement;
    meanwhile(other);
    c.nodes.change_faults([&](yvo::test_node::fault_switches & f) {
        f.nodes.at(held).reply = {};
        f.nodes.at(held).silent = false;
    });
    running.join();
    return answered;
}

// A DELETE prepared while the table listed `w`, which a RENAME COLUMN on
// another handle takes away before one node applies it: that node refuses
// the condition, whose cells it would read as NULL in every row (`w IS NULL`
// would then hold for all of them), and keeps its rows.
TEST(row_change_statements, a_node_refuses_a_condition_on_a_column_renamed_since_it_was_read)
{
    connected_cluster c{2};
    succeed(c.handle, "CREATE TABLE uc ($timestamp TIMESTAMP, v INT64, w INT64) SHARD_SIZE = 1d");
    std::string insert = "INSERT INTO uc ($timestamp, v, w) VALUES ";
    for (int day = 1; day <= 20; ++day)
        insert += fmt::format("{}(2024-01-{:02}T00:00:00, {}, {})", day == 1 ? "" : ", ", day, day, day);
    succeed(c.handle, insert);
    const std::size_t other = 1 - c.owner_of("uc");
    ASSERT_FALSE(c.nodes.pushes(other).rows("uc").empty()) << "the frozen node holds rows";

    const auto deleted =
        run_while_a_node_holds(c, other, 137, "DELETE FROM uc WHERE w IS NULL", [](yvo_handle_t renaming) {
            succeed(renaming, "ALTER TABLE uc RENAME COLUMN w TO u");
        });

    EXPECT_NE(deleted, yvo_e_ok);
    EXPECT_EQ(succeed(c.handle, "SELECT count(v) FROM uc").rows,
              (std::vector<std::vector<std::string>>{{"20"}}));
}

// An UPDATE is held by a node from its prepare to its commit, which waits
// here on the other node's precommit; meanwhile a write on another handle
// into the one shard the held UPDATE changes on that node commits first: a
// truncating push that replaces the shard's rows, or an INSERT that brings
// the shard a column it did not hold. The UPDATE then applies to the rows
// as the write left them, as if it ran second: rows its WHERE does not
// select stay as written, whatever the rows it prepared on held.
TEST(row_change_statements, an_update_held_for_its_commit_reads_the_rows_a_write_left_meanwhile)
{
    using rows = std::vector<std::vector<std::string>>;
    // "seconds.nanoseconds" of `hours` past `start`, as a read gives $timestamp.
    const auto stamp = [](std::int64_t start, std::int64_t hours) {
        return fmt::format("{}.000000000", start + hours * hour);
    };
    const struct
    {
        const char * what;
        const char * columns;
        // A column ADD COLUMN makes after the rows are in (none: null).
        const char * added;
        const char * update;
        // Runs on the second handle while the UPDATE waits, into the held
        // shard of `table`, which begins at `start`.
        std::function<void(yvo_handle_t, const std::string & table, std::int64_t start)> meanwhile;
        // The held shard's rows then (SELECT $timestamp, a, f), by hours
        // past its start and their cells.
        std::vector<std::tuple<std::int64_t, const char *, const char *>> held_shard;
    } cases[] = {
        {"a truncating push replaces the shard's rows",
         "a INT64, f DOUBLE",
         nullptr,
         "UPDATE {} SET f = f + 10.0, a = 9 WHERE f = 1.0",
         [](yvo_handle_t other, const std::string & name, std::int64_t start) {
             const yvo_timespec_t times[] = {{start + hour, 0}, {start + 2 * hour, 0}};
             const std::int64_t a[] = {5, 6};
             const double f[] = {2.0, 2.0};
             const yvo_exp_batch_push_column_t columns[] = {{"a", yvo_ts_column_int64, a},
                                                            {"f", yvo_ts_column_double, f}};
             const yvo_ts_range_t range{{start, 0}, {start + day, 0}};
             yvo_exp_batch_push_table_t table{};
             table.name = name.c_str();
             table.data = {2, 2, times, columns};
             table.truncate_ranges = &range;
             table.truncate_range_count = 1;
             EXPECT_EQ(yvo_exp_batch_push(other, yvo_exp_batch_push_truncate, &table, nullptr, 1), yvo_e_ok)
                 << last_error(other).second;
         },
         {{1, "5", "2"}, {2, "6", "2"}}},
        {"an insert brings the shard a column",
         "a INT64",
         "f DOUBLE",
         "UPDATE {} SET a = 9 WHERE f IS NULL",
         [](yvo_handle_t other, const std::string & name, std::int64_t start) {
             succeed(other, fmt::format("INSERT INTO {} ($timestamp, a, f) VALUES ({}, 5, 1.5)", name,
                                        yvo::test::time_literal(start + hour)));
         },
         {{0, "9", "<null>"}, {1, "5", "1.5"}}},
    };
    for (const auto & item : cases) {
        SCOPED_TRACE(item.what);
        connected_cluster c{2};
        // The write meanwhile reads the table's definition, and, as it
        // truncates, whether a change of the table's time to live is
        // unfinished (the marker of its move): a table whose definition and
        // marker lie on the node that does not hold the UPDATE, the node of
        // its first day's shard.
        const auto placed = [&](const std::string & name) {
            const auto first_day =
                yvo::compute_ts_bucket_alias(yvo::slice{name}, civil(2024, 1, 1) * 1000, {});
            return c.owner_of(yvo::compute_ts_move_marker_alias(yvo::slice{name}).name) == c.owner_of(name) &&
                   c.owner_of(first_day.name) != c.owner_of(name);
        };
        std::string table = "ur";
        for (int k = 0; !placed(table); ++k)
            table = "ur" + std::to_string(k);
        succeed(c.handle, fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, {}) SHARD_SIZE = 1d", table,
                                      item.columns));
        // One row a day until both nodes hold some: the node of the last
        // day then holds that one shard of the table.
        const auto held_rows = [&](std::size_t node) { return c.nodes.pushes(node).rows(table); };
        std::int64_t start = 0;
        for (int d = 1; d <= 28 && (held_rows(0).empty() || held_rows(1).empty()); ++d) {
            start = civil(2024, 1, d);
            succeed(c.handle, fmt::format("INSERT INTO {} ($timestamp, a{}) VALUES ({}, 1{})", table,
                                          item.added ? "" : ", f", yvo::test::time_literal(start),
                                          item.added ? "" : ", 1.0"));
        }
        ASSERT_FALSE(held_rows(0).empty() || held_rows(1).empty());
        const std::size_t holder =
            held_rows(0).size() == 1 && held_rows(0).front().time_ns == start * 1'000'000'000 ? 0 : 1;
        ASSERT_EQ(held_rows(holder).size(), 1u);
        if (item.added) succeed(c.handle, fmt::format("ALTER TABLE {} ADD {}", table, item.added));

        // The other node holds the UPDATE's precommit, and so its commit
        // everywhere.
        // The first write of a handle that compares a table's stored rows
        // lists its buckets on every node (a change of its time to live by
        // an earlier release may have left them under two names): the
        // second handle's is made while both nodes answer, and finds none.
        const auto updated = run_while_a_node_holds(
            c, 1 - holder, yvo::protocol::common::set_transaction_state::number,
            fmt::format(fmt::runtime(item.update), table),
            [&](yvo_handle_t other) { item.meanwhile(other, table, start); },
            [&](yvo_handle_t other) {
                succeed(other, fmt::format("DELETE FROM {} WHERE DUPLICATE", table));
            });

        EXPECT_EQ(updated, yvo_e_ok) << last_error(c.handle).second;
        rows wanted;
        for (const auto & [hours, a, f] : item.held_shard)
            wanted.push_back({stamp(start, hours), a, f});
        EXPECT_EQ(succeed(c.handle,
                          fmt::format("SELECT $timestamp, a, f FROM {} IN RANGE({}, {})", table,
                                      yvo::test::time_literal(start), yvo::test::time_literal(start + day)))
                      .rows,
                  wanted);
        // The other node's rows, which no other write reached, were updated.
        const auto others = succeed(c.handle, fmt::format("SELECT a FROM {} IN RANGE(2024-01-01, {})", table,
                                                          yvo::test::time_literal(start)))
                                .rows;
        EXPECT_FALSE(others.empty());
        for (const auto & row : others)
            EXPECT_EQ(row, std::vector<std::string>{"9"});
    }
}

// An UPDATE value that begins with a literal and goes on with an operator
// is the whole expression, computed as INSERT computes the same text into
// a row: the cells after each UPDATE are those C++ computes, and those an
// INSERT of the same values stores.
TEST(row_change_statements, update_values_that_begin_with_a_literal_are_whole_expressions)
{
    connected_cluster c{3};
    succeed(c.handle, "CREATE TABLE ui ($timestamp TIMESTAMP, d DOUBLE, i INT64) SHARD_SIZE = 1d");
    succeed(c.handle, "CREATE TABLE uj ($timestamp TIMESTAMP, d DOUBLE, i INT64) SHARD_SIZE = 1d");
    succeed(c.handle, "INSERT INTO ui ($timestamp, d, i) VALUES (2024-01-01T00:00:00, 1.5, 3)");
    const auto text = [](double d, std::int64_t i) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", d);
        return std::vector<std::string>{buffer, std::to_string(i)};
    };
    const struct
    {
        const char * d;
        const char * i;
        double new_d;
        std::int64_t new_i;
    } cases[] = {
        {"2.5 * 2", "1 + i", 2.5 * 2, 1 + 3},
        {"1e308 * 10", "2 * 3 - 1", std::numeric_limits<double>::infinity(), 2 * 3 - 1},
        {"-0.5 * 4 + d", "10 - i", -0.5 * 4 + std::numeric_limits<double>::infinity(), 10 - 5},
        {"0.25 + 0.5", "7 % 4", 0.25 + 0.5, 7 % 4},
    };
    std::int64_t day = 1;
    for (const auto & item : cases) {
        succeed(c.handle, fmt::format("UPDATE ui SET d = {}, i = {}", item.d, item.i));
        EXPECT_EQ(succeed(c.handle, "SELECT d, i FROM ui").rows,
                  (std::vector<std::vector<std::string>>{text(item.new_d, item.new_i)}))
            << item.d;
        // The same texts as INSERT values, where no column is read.
        if (std::string_view{item.d}.find('d') == std::string_view::npos &&
            std::string_view{item.i}.find('i') == std::string_view::npos) {
            succeed(c.handle,
                    fmt::format("INSERT INTO uj ($timestamp, d, i) VALUES (2024-01-{:02}T00:00:00, {}, {})",
                                day, item.d, item.i));
            const auto inserted =
                succeed(c.handle, fmt::format("SELECT d, i FROM uj IN RANGE(2024-01-{:02}, +1d)", day)).rows;
            EXPECT_EQ(inserted, (std::vector<std::vector<std::string>>{text(item.new_d, item.new_i)}))
                << item.d;
            ++day;
        }
    }
}

// An UPDATE value computed from the row or from literals whose kind is not
// its column's would be stored as NULL in every row it meets: it is refused
// before anything is sent, with the message a literal of that kind gets, a
// line that names the value's kind, and the table; every row keeps its
// cells. Every kind of value goes into every kind of column: those the
// column takes (an integer into a DOUBLE column too) are written as C++
// computes them over the rows.
TEST(row_change_statements, a_computed_value_of_another_kind_than_its_column_is_refused_before_sending)
{
    connected_cluster c{3};
    succeed(c.handle, "CREATE TABLE meter ($timestamp TIMESTAMP, kwh INT64, d DOUBLE, s STRING, b BLOB, "
                      "t TIMESTAMP) SHARD_SIZE = 1d");
    const auto fill = [&] {
        succeed(c.handle, "DELETE FROM meter");
        succeed(c.handle, "INSERT INTO meter ($timestamp, kwh, d, s, b, t) VALUES "
                          "(2024-01-01T00:00:00, 1, 1.5, 'x', 'y', 2024-01-01T00:00:00), "
                          "(2024-01-01T01:00:00, 3, 2.5, 'z', 'w', 2024-01-02T00:00:00)");
    };
    const auto cells = [&] { return succeed(c.handle, "SELECT kwh, d, s, b, t FROM meter").rows; };
    const auto updates_sent = [&] { return c.sent(yvo::protocol::ts::update_where::number).size(); };
    fill();
    const auto stored = cells();
    ASSERT_EQ(stored.size(), 2u);

    // What each column takes, as the literals' refusal names it.
    struct target
    {
        const char * column;
        const char * words;
        std::size_t place;
    };
    const target targets[] = {{"kwh", "INT64 can only accept integers", 0},
                              {"d", "DOUBLE can only accept numbers", 1},
                              {"s", "STRING can only accept strings", 2},
                              {"b", "BLOB can only accept blobs", 3},
                              {"t", "TIMESTAMP can only accept timestamps", 4}};
    const auto double_text = [](double v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", v);
        return std::string{buffer};
    };
    // A value, the kind the refusal names, the columns that take it and its
    // cells in the two rows.
    struct value
    {
        const char * text;
        const char * gives;
        std::vector<std::string> takers;
        std::vector<std::string> written;
    };
    const value values[] = {
        {"kwh + 1", "The value (kwh+1) gives an integer.", {"kwh", "d"}, {"2", "4"}},
        {"d * 2", "The value (d*2) gives a double.", {"d"}, {double_text(1.5 * 2), double_text(2.5 * 2)}},
        {"s || 'q'", "The value (s||'q') gives a string.", {"s", "b"}, {"xq", "zq"}},
        {"b || kwh", "The value (b||kwh) gives a string.", {"s", "b"}, {"y1", "w3"}},
        {"t + 1",
         "The value (t+1) gives no value: + takes numbers or two timestamps, not a timestamp and an integer.",
         {},
         {}},
        // A time moved by a span from the epoch; before, refused as + of two
        // times.
        {"t + 1970-01-02",
         "The value (t+1970-01-02T00:00:00.000000000Z) gives a timestamp.",
         {"t"},
         {"1704153600.000000000", "1704240000.000000000"}},
        {"t - 1970-01-01T00:30:00",
         "The value (t-1970-01-01T00:30:00.000000000Z) gives a timestamp.",
         {"t"},
         {"1704065400.000000000", "1704151800.000000000"}},
        {"s + 'q'",
         "The value (s+'q') gives no value: + takes numbers or two timestamps, not a string and a string; "
         "strings are joined "
         "with ||.",
         {},
         {}},
        {"d || 'q'",
         "The value (d||'q') gives no value: || takes strings and integers, not a double and a string.",
         {},
         {}},
        {"-s", "The value -s gives no value: - takes a number, not a string.", {}, {}},
        {"kwh & d",
         "The value (kwh&d) gives no value: & takes integers, not an integer and a double.",
         {},
         {}},
    };
    for (const auto & v : values)
        for (const auto & to : targets) {
            const std::string text = fmt::format("UPDATE meter SET {} = {}", to.column, v.text);
            const std::size_t sent_before = updates_sent();
            const auto answer = run_query(c.handle, text);
            if (std::ranges::find(v.takers, to.column) != v.takers.end()) {
                EXPECT_EQ(answer.code, yvo_e_ok) << text << ": " << answer.message;
                auto wanted = stored;
                for (std::size_t r = 0; r < wanted.size(); ++r)
                    wanted[r][to.place] = v.written[r];
                EXPECT_EQ(cells(), wanted) << text;
                fill();
                continue;
            }
            EXPECT_EQ(answer.code, yvo_e_invalid_query) << text;
            EXPECT_EQ(answer.message,
                      fmt::format("Column '{}' of type {}.\n{}\nCould not update table 'meter'.", to.column,
                                  to.words, v.gives))
                << text;
            EXPECT_EQ(cells(), stored) << text;
            EXPECT_EQ(updates_sent(), sent_before) << text;
        }

    // The statements a user wrote, each of which stored NULL in every row.
    const struct
    {
        const char * text;
        const char * message;
    } written[] = {
        {"UPDATE meter SET kwh = kwh * 1.5",
         "Column 'kwh' of type INT64 can only accept integers.\nThe value (kwh*1.500000) gives a double."},
        {"UPDATE meter SET kwh = 2.5 * 2",
         "Column 'kwh' of type INT64 can only accept integers.\nThe value (2.500000*2) gives a double."},
        {"UPDATE meter SET d = 'a' || 'b'",
         "Column 'd' of type DOUBLE can only accept numbers.\nThe value ('a'||'b') gives a string."},
        {"UPDATE meter SET t = 1 + 1",
         "Column 't' of type TIMESTAMP can only accept timestamps.\nThe value (1+1) gives an integer."},
        {"UPDATE meter SET s = 1 + 1", "Column 's' of type STRING can only accept strings.\nThe value (1+1) "
                                       "gives an integer."},
        {"UPDATE meter SET b = 1 + 1",
         "Column 'b' of type BLOB can only accept blobs.\nThe value (1+1) gives "
         "an integer."},
        {"UPDATE meter SET s = 2024-01-01T00:00:00 + 1",
         "Column 's' of type STRING can only accept strings.\nThe value (2024-01-01T00:00:00.000000000Z+1) "
         "gives no value: + takes numbers or two timestamps, not a timestamp and an integer."},
        // A value the column takes beside one it does not: nothing is written.
        {"UPDATE meter SET d = kwh + 1, kwh = kwh * 1.5",
         "Column 'kwh' of type INT64 can only accept integers.\nThe value (kwh*1.500000) gives a double."},
    };
    for (const auto & item : written) {
        const std::size_t sent_before = updates_sent();
        const auto answer = run_query(c.handle, item.text);
        EXPECT_EQ(answer.code, yvo_e_invalid_query) << item.text;
        EXPECT_EQ(answer.message, std::string{item.message} + "\nCould not update table 'meter'.")
            << item.text;
        EXPECT_EQ(cells(), stored) << item.text;
        EXPECT_EQ(updates_sent(), sent_before) << item.text;
    }
}

// Over two tables, the value's kind in each: where one table's column
// would get a double, no table is updated, as nothing was sent.
TEST(row_change_statements, a_value_of_another_kind_in_one_table_of_the_statement_updates_none)
{
    connected_cluster c{3};
    succeed(c.handle, "CREATE TABLE ga ($timestamp TIMESTAMP, v INT64, w INT64) SHARD_SIZE = 1d");
    succeed(c.handle, "CREATE TABLE gb ($timestamp TIMESTAMP, v INT64, w DOUBLE) SHARD_SIZE = 1d");
    succeed(c.handle, "INSERT INTO ga ($timestamp, v, w) VALUES (2024-01-01T00:00:00, 1, 2)");
    succeed(c.handle, "INSERT INTO gb ($timestamp, v, w) VALUES (2024-01-01T00:00:00, 1, 2.5)");
    const auto answer = run_query(c.handle, "UPDATE ga, gb SET v = w * 2");
    EXPECT_EQ(answer.code, yvo_e_invalid_query);
    EXPECT_EQ(answer.message, "Column 'v' of type INT64 can only accept integers.\nThe value (w*2) gives a "
                              "double.\nCould not update table 'gb'.");
    EXPECT_TRUE(c.sent(yvo::protocol::ts::update_where::number).empty());
    EXPECT_EQ(succeed(c.handle, "SELECT v FROM ga").rows, (std::vector<std::vector<std::string>>{{"1"}}));
    EXPECT_EQ(succeed(c.handle, "SELECT v FROM gb").rows, (std::vector<std::vector<std::string>>{{"1"}}));
    // An integer in both tables is written in both.
    succeed(c.handle, "UPDATE ga, gb SET v = v * 2 + 1");
    EXPECT_EQ(succeed(c.handle, "SELECT v FROM ga").rows, (std::vector<std::vector<std::string>>{{"3"}}));
    EXPECT_EQ(succeed(c.handle, "SELECT v FROM gb").rows, (std::vector<std::vector<std::string>>{{"3"}}));
}

// The count and the bytes a TRIM TABLE of one table answers.
std::pair<std::uint64_t, std::int64_t> trimmed(yvo_handle_t handle, const std::string & statement)
{
    yvo_query_result_t * result = nullptr;
    EXPECT_EQ(yvo_query(handle, statement.c_str(), &result), yvo_e_ok) << statement;
    if (result == nullptr) return {0, -1};
    std::pair<std::uint64_t, std::int64_t> figures{0, -1};
    // The table, its count, its bytes.
    EXPECT_EQ(result->row_count, 1u) << statement;
    EXPECT_EQ(result->column_count, 3u) << statement;
    if (result->row_count == 1 && result->column_count == 3) {
        const auto * row = result->rows[0];
        EXPECT_EQ(row[1].type, yvo_query_result_count);
        EXPECT_EQ(row[2].type, yvo_query_result_int64);
        figures = {row[1].payload[0], static_cast<std::int64_t>(row[2].payload[0])};
    }
    yvo_release(handle, result);
    return figures;
}

TEST(row_change_statements, trim_gives_back_what_changes_left_and_keeps_every_row)
{
    six_hourly_table t;
    using figures = std::pair<std::uint64_t, std::int64_t>;
    EXPECT_EQ(trimmed(t.c.handle, "TRIM TABLE t IN RANGE(1960-01-01, 1980-01-01)"), (figures{0, 0}));

    // Three days removed whole and half of a fourth: four entries hold room
    // to give back, three of them left without rows, which go.
    t.query("DELETE FROM t IN RANGE(1970-03-01, 1970-03-04T12:00:00)");
    const auto before = t.selected();
    EXPECT_EQ(trimmed(t.c.handle, "TRIM TABLE t IN RANGE(1970-04-01, +1mon)"), (figures{0, 0}));
    const auto [entries, bytes] = trimmed(t.c.handle, "TRIM TABLE t IN RANGE(1970-03-01, +1mon)");
    EXPECT_EQ(entries, 4u);
    // At least the time and the two integers of each of the 14 rows.
    EXPECT_GE(bytes, 14 * 3 * 8);
    EXPECT_EQ(t.selected(), before);
    EXPECT_EQ(trimmed(t.c.handle, "TRIM TABLE t IN RANGE(1970-03-01, +1mon)"), (figures{0, 0}));

    // An update leaves the strings it replaced ("r" and eight digits, four
    // rows) behind its new ones: the trim gives those back.
    t.query("UPDATE t SET s = 'x' IN RANGE(1970-05-01, +1d)");
    const auto [updated_entries, updated_bytes] = trimmed(t.c.handle, "TRIM TABLE t");
    EXPECT_EQ(updated_entries, 1u);
    EXPECT_GE(updated_bytes, 4 * 9);
    EXPECT_EQ(t.selected().size(), before.size());
}

} // namespace YVO_FILE_ID
