// SELECT statements through yvo_query against three nodes that answer as
// cluster nodes do (a partial group per shard): groups merge whatever shard
// and table they come from, statements no node could compute are refused
// before anything is sent, constant LOOKUP keys name their entries,
// sub-selects run as select items, a bucket grid too large to lay out is
// refused before the nodes are asked, and an aggregation without GROUP BY
// answers its one row over no row.

#include "statement_cases.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

using rows_t = std::vector<std::vector<std::string>>;

constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01

query_table run_ok(connected_cluster & c, const std::string & text)
{
    query_table table = run_query(c.handle, text);
    EXPECT_EQ(table.code, yvo_e_ok) << text << ": " << std::hex << table.code << " " << table.message;
    return table;
}

// r: a and b on 2024-01-01 and again on 2024-01-02, one-day shards; r2: a
// once on 2024-01-01.
struct two_day_tables
{
    connected_cluster c{3};

    two_day_tables()
    {
        run_ok(c, "CREATE TABLE r ($timestamp TIMESTAMP, k STRING, x INT64) SHARD_SIZE = 1d");
        run_ok(c,
               "INSERT INTO r ($timestamp, k, x) VALUES (2024-01-01T00:00:00, 'a', 1), "
               "(2024-01-01T01:00:00, 'b', 2), (2024-01-02T00:00:00, 'a', 3), (2024-01-02T01:00:00, 'b', 4)");
        run_ok(c, "CREATE TABLE r2 ($timestamp TIMESTAMP, k STRING, x INT64) SHARD_SIZE = 1d");
        run_ok(c, "INSERT INTO r2 ($timestamp, k, x) VALUES (2024-01-01T00:00:00, 'a', 10)");
    }
};

TEST(select_statement, groups_of_one_key_merge_across_shards_and_tables)
{
    two_day_tables t;
    const std::string day_one = std::to_string(first_second);
    const std::string day_two = std::to_string(first_second + 86'400);
    const struct
    {
        const char * text;
        rows_t rows;
    } cases[] = {
        {"SELECT k, sum(x) FROM r GROUP BY k", {{"a", "4"}, {"b", "6"}}},
        {"SELECT k, count(x), min(x), max(x), first(x), last(x) FROM r GROUP BY k",
         {{"a", "2", "1", "3", "1", "3"}, {"b", "2", "2", "4", "2", "4"}}},
        // A bucket lies in one shard: every bucket stays its own row.
        {"SELECT $timestamp, k, sum(x) FROM r GROUP BY k, 1h",
         {{day_one + ".000000000", "a", "1"},
          {std::to_string(first_second + 3600) + ".000000000", "b", "2"},
          {day_two + ".000000000", "a", "3"},
          {std::to_string(first_second + 86'400 + 3600) + ".000000000", "b", "4"}}},
        // One table's answer of one shard meets another's of two shards.
        {"SELECT sum(x) FROM r, r2", {{"20"}}},
        {"SELECT k, sum(x) FROM r, r2 GROUP BY k", {{"a", "14"}, {"b", "6"}}},
    };
    for (const auto & item : cases) {
        const query_table answer = run_ok(t.c, item.text);
        EXPECT_EQ(answer.rows, item.rows) << item.text;
    }
}

// Four keys, one row each a day over 55 days of one-day shards: every key is
// one group over all the data.
TEST(select_statement, four_string_keys_over_every_shard_give_four_groups)
{
    connected_cluster c{3};
    run_ok(c, "CREATE TABLE q ($timestamp TIMESTAMP, s STRING, x INT64) SHARD_SIZE = 1d");
    const std::vector<std::string> keys{"north", "east", "south", "west"};
    std::vector<yvo_timespec_t> times;
    std::vector<yvo_string_t> texts;
    std::vector<std::int64_t> values;
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> expected; // count, sum
    for (std::int64_t day = 0; day < 55; ++day)
        for (std::size_t k = 0; k < keys.size(); ++k) {
            times.push_back({first_second + day * 86'400 + static_cast<std::int64_t>(k) * 60, 0});
            texts.push_back({keys[k].data(), keys[k].size()});
            values.push_back(day * 10 + static_cast<std::int64_t>(k));
            auto & [count, sum] = expected[keys[k]];
            ++count;
            sum += values.back();
        }
    const yvo_exp_batch_push_column_t columns[] = {{"s", yvo_ts_column_string, texts.data()},
                                                   {"x", yvo_ts_column_int64, values.data()}};
    yvo_exp_batch_push_table_t pushed{};
    pushed.name = "q";
    pushed.data = {times.size(), 2, times.data(), columns};
    ASSERT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_fast, &pushed, nullptr, 1), yvo_e_ok);

    rows_t rows;
    for (const auto & [key, totals] : expected)
        rows.push_back({key, std::to_string(totals.first), std::to_string(totals.second)});
    EXPECT_EQ(run_ok(c, "SELECT s, count(x), sum(x) FROM q GROUP BY s").rows, rows);
}

// The kind of a literal is known before any row is read: an aggregation its
// type refuses is refused as for a column of that type, and nothing is
// asked of the nodes. Aggregations the type takes still run.
TEST(select_statement, aggregations_a_literal_cannot_take_are_refused_before_anything_is_sent)
{
    connected_cluster c{3};
    run_ok(c, "CREATE TABLE t ($timestamp TIMESTAMP, x DOUBLE, ts TIMESTAMP, s STRING)");
    run_ok(
        c,
        "INSERT INTO t ($timestamp, x, ts, s) VALUES (2024-01-01T00:00:00, 1.5, 2024-01-01T00:00:01, 'a'), "
        "(2024-01-01T00:00:02, 2.5, 2024-01-01T00:00:03, 'b')");
    const struct
    {
        const char * text;
        const char * message;
    } refused[] = {
        {"SELECT sum(2024-01-01) FROM t", "Unsupported aggregation: sum(2024-01-01T00:00:00.000000000Z)."},
        {"SELECT sum('abc') FROM t", "Unsupported aggregation: sum('abc')."},
        {"SELECT s, sum(2024-01-01) FROM t PIVOT ON s",
         "Unsupported aggregation: sum(2024-01-01T00:00:00.000000000Z)."},
        {"SELECT s, sum(ts) FROM t PIVOT ON s", "Unsupported aggregation: sum(t.ts)."},
        {"SELECT min('abc') FROM t", "Unsupported aggregation: min('abc')."},
        {"SELECT avg(2024-01-01) FROM t",
         "Unsupported aggregation: arithmetic_mean(2024-01-01T00:00:00.000000000Z)."},
    };
    for (const auto & item : refused)
        expect_refused_before_sending(c, item.text, yvo_e_incompatible_type, item.message);
    // An aggregation of a literal folds it once a row of the columns read
    // beside it.
    EXPECT_EQ(run_ok(c, "SELECT count('abc'), count(x) FROM t").rows, (rows_t{{"2", "2"}}));
    EXPECT_EQ(run_ok(c, "SELECT max(2024-01-01), count(x) FROM t").rows,
              (rows_t{{std::to_string(first_second) + ".000000000", "2"}}));
    EXPECT_EQ(run_ok(c, "SELECT sum(NULL), count(x) FROM t").rows, (rows_t{{"<null>", "2"}}));
}

// PIVOT collects each value's rows of the table's columns: an aggregation
// of a special column has no such rows and is refused before anything is
// asked of the nodes (it was answered over every value's rows at once).
TEST(select_statement, a_pivoted_aggregation_of_a_special_column_is_refused)
{
    connected_cluster c{3};
    run_ok(c, "CREATE TABLE t ($timestamp TIMESTAMP, x DOUBLE, s STRING) SHARD_SIZE = 1d");
    run_ok(c, "INSERT INTO t ($timestamp, x, s) VALUES (2024-01-01T00:00:00, 1.5, 'a'), "
              "(2024-01-01T06:00:00, 2.5, 'b'), (2024-01-02T00:00:00, 3.5, 'a')");
    const char * const refused[] = {
        "SELECT $timestamp, s, count($timestamp) FROM t IN RANGE(2024-01-01, 2024-01-03) GROUP BY 1d PIVOT "
        "ON s",
        "SELECT s, count($timestamp) FROM t PIVOT ON s",
        "SELECT s, count(x), count($timestamp) + 1 FROM t PIVOT ON s",
    };
    for (const char * text : refused) {
        const std::size_t before = evaluations_sent(c);
        const query_table answer = run_query(c.handle, text);
        EXPECT_EQ(answer.code, yvo_e_invalid_query) << text << ": " << std::hex << answer.code;
        EXPECT_NE(
            answer.message.find("PIVOT collects the rows of each value from the table's columns, and "
                                "'$timestamp' is not one of them; aggregate a column of the table instead."),
            std::string::npos)
            << text << ": " << answer.message;
        EXPECT_EQ(evaluations_sent(c), before) << text;
    }
    EXPECT_EQ(run_ok(c, "SELECT $timestamp, s, count(x) FROM t IN RANGE(2024-01-01, 2024-01-03) GROUP BY 1d "
                        "PIVOT ON s")
                  .rows.size(),
              2u);
}

// A LOOKUP key that reads no column names one entry per table by its text,
// as a key row does: a number or a time by its decimal text.
TEST(select_statement, lookup_of_a_constant_key_names_its_entry_by_its_text)
{
    connected_cluster c{3};
    run_ok(c, "CREATE TABLE t ($timestamp TIMESTAMP, x DOUBLE)");
    run_ok(c, "INSERT INTO t ($timestamp, x) VALUES (2024-01-01T00:00:00, 1.5)");
    ASSERT_EQ(yvo_int_put(c.handle, "1", 42, 0), yvo_e_ok);
    ASSERT_EQ(yvo_int_put(c.handle, "2.5", -7, 0), yvo_e_ok);
    const std::string word = "abc";
    ASSERT_EQ(yvo_blob_put(c.handle, "k", word.data(), word.size(), 0), yvo_e_ok);
    const struct
    {
        const char * text;
        rows_t rows;
    } cases[] = {
        {"SELECT lookup(1, INT64) FROM t", {{"42"}}},
        {"SELECT lookup(2.5, INT64) FROM t", {{"-7"}}},
        {"SELECT lookup('k') FROM t", {{"abc"}}},
        // Without a type the value comes as a string.
        {"SELECT lookup(1) FROM t", {{"42"}}},
        // No entry of that name: no value.
        {"SELECT lookup(3, INT64) FROM t", {{"<null>"}}},
    };
    for (const auto & item : cases)
        EXPECT_EQ(run_ok(c, item.text).rows, item.rows) << item.text;
}

// A sub-select item gives each row of the enclosing statement its value,
// with or without an outer range; alone it would have no row to go to.
TEST(select_statement, sub_selects_run_as_select_items)
{
    connected_cluster c{3};
    run_ok(c, "CREATE TABLE u ($timestamp TIMESTAMP, x DOUBLE)");
    run_ok(c, "INSERT INTO u ($timestamp, x) VALUES (2024-01-01T00:00:00, 7.5), (2024-01-01T00:30:00, 2), "
              "(2024-01-02T00:00:00, 9)");
    run_ok(c, "CREATE TABLE o ($timestamp TIMESTAMP, y DOUBLE)");
    run_ok(c, "INSERT INTO o ($timestamp, y) VALUES (2024-01-01T00:00:00, 1), (2024-01-02T00:00:00, 2)");
    const struct
    {
        const char * text;
        rows_t rows;
    } cases[] = {
        {"SELECT y, (SELECT max(x) FROM u IN RANGE(2024-01-01, +1d)) FROM o", {{"1", "7.5"}, {"2", "7.5"}}},
        {"SELECT y, (SELECT count(x) FROM u IN RANGE(2024-01-01, +1d)) FROM o IN RANGE(2024-01-02, +1d)",
         {{"2", "2"}}},
        {"SELECT $timestamp, y, (SELECT max(x) FROM u IN RANGE(o.$timestamp, +1h)) FROM o",
         {{std::to_string(first_second) + ".000000000", "1", "7.5"},
          {std::to_string(first_second + 86'400) + ".000000000", "2", "9"}}},
    };
    for (const auto & item : cases)
        EXPECT_EQ(run_ok(c, item.text).rows, item.rows) << item.text;

    for (const char * alone : {"SELECT (SELECT max(x) FROM u IN RANGE(2024-01-01, +1d)) FROM o",
                               "SELECT 1, (SELECT max(x) FROM u IN RANGE(2024-01-01, +1d)) FROM o"}) {
        const std::size_t before = evaluations_sent(c);
        const query_table answer = run_query(c.handle, alone);
        EXPECT_EQ(answer.code, yvo_e_invalid_query) << alone << ": " << std::hex << answer.code;
        EXPECT_NE(answer.message.find("Cannot select only subqueries."), std::string::npos) << answer.message;
        EXPECT_EQ(evaluations_sent(c), before) << alone;
        yvo_query_result_t * described = nullptr;
        EXPECT_EQ(yvo_query_validate(c.handle, alone, &described), yvo_e_invalid_query) << alone;
        yvo_release(c.handle, described);
    }
}

// One-second buckets from 1970 to 2200 are counted, not laid out: the
// statement is refused before the nodes aggregate a single row, however many
// rows the table holds. A HAVING evaluated on the client may keep every
// empty bucket out, so such a statement still runs.
TEST(select_statement, a_bucket_grid_too_large_to_lay_out_is_refused_before_anything_is_sent)
{
    connected_cluster c{3};
    run_ok(c, "CREATE TABLE h ($timestamp TIMESTAMP, x DOUBLE) SHARD_SIZE = 1d");
    run_ok(c, "INSERT INTO h ($timestamp, x) VALUES (1970-01-02T00:00:00, 1), (2199-12-30T00:00:00, 2)");
    for (const char * huge :
         {"SELECT $timestamp, count(x) FROM h IN RANGE(1970-01-01, 2200-01-01) GROUP BY 1s",
          "SELECT $timestamp, sum(x * 2) FROM h IN RANGE(1970-01-01, 2200-01-01) GROUP BY 1s"}) {
        const std::size_t before = evaluations_sent(c);
        const query_table answer = run_query(c.handle, huge);
        EXPECT_EQ(answer.code, yvo_e_query_too_complex) << huge << ": " << std::hex << answer.code;
        EXPECT_NE(answer.message.find("filling empty buckets would lay out more than 100000000 buckets"),
                  std::string::npos)
            << huge << ": " << answer.message;
        EXPECT_EQ(evaluations_sent(c), before) << huge;
    }

    EXPECT_EQ(run_ok(c, "SELECT $timestamp, count(x) FROM h IN RANGE(1970-01-01, 2200-01-01) GROUP BY 1s "
                        "HAVING count(x) > 0")
                  .rows,
              (rows_t{{"86400.000000000", "1"}, {"7257945600.000000000", "1"}}));
    EXPECT_EQ(
        run_ok(c, "SELECT $timestamp, count(x) FROM h IN RANGE(1970-01-01, 1970-01-01T00:00:03) GROUP BY 1s")
            .rows,
        (rows_t{{"0.000000000", "0"}, {"1.000000000", "0"}, {"2.000000000", "0"}}));
}

// Without GROUP BY an aggregation answers one row over no row at all (counts
// 0, the others NULL), whether the nodes aggregate (a plain column) or the
// client does from the rows (a computed argument), and whether the range
// holds no shard or the conditions keep nothing; grouped, there is no group.
// DuckDB answers each the same over the same rows.
TEST(select_statement, an_aggregation_without_group_by_answers_its_one_row_over_no_row)
{
    two_day_tables t;
    const rows_t one_row{{"0", "0", "<null>", "<null>"}};
    for (const char * no_row : {"IN RANGE(2030-01-01, +1d)", "WHERE x > 100", "WHERE FALSE"}) {
        for (const char * items : {"count(x), distinct_count(x), sum(x), max(x)",
                                   "count(x * 2), distinct_count(x * 2), sum(x * 2), max(x * 2)",
                                   "count(x), distinct_count(x * 2), sum(x * 2), covariance(x * 2, x)"}) {
            for (const char * tables : {"r", "r, r2"}) {
                const std::string text = std::string{"SELECT "} + items + " FROM " + tables + " " + no_row;
                EXPECT_EQ(run_ok(t.c, text).rows, one_row) << text;
            }
        }
        const struct
        {
            const char * select;
            const char * group_by;
        } grouped[] = {{"SELECT k, count(x * 2) FROM r", "GROUP BY k"},
                       {"SELECT k, count(x) FROM r", "GROUP BY k"}};
        for (const auto & item : grouped) {
            const std::string text = std::string{item.select} + " " + no_row + " " + item.group_by;
            EXPECT_TRUE(run_ok(t.c, text).rows.empty()) << text;
        }
        // Grouped by $table alone, each table is the one group it is alone.
        for (const char * items : {"count(x * 2)", "count(x)"}) {
            const std::string text =
                std::string{"SELECT $table, "} + items + " FROM r, r2 " + no_row + " GROUP BY $table";
            EXPECT_EQ(run_ok(t.c, text).rows, (rows_t{{"r", "0"}, {"r2", "0"}})) << text;
        }
    }
    EXPECT_EQ(run_ok(t.c, "SELECT count(x * 2) FROM r WHERE FALSE HAVING count(x * 2) = 0").rows,
              (rows_t{{"0"}}));
    EXPECT_TRUE(run_ok(t.c, "SELECT count(x * 2) FROM r WHERE FALSE HAVING count(x * 2) > 0").rows.empty());
    EXPECT_EQ(run_ok(t.c, "SELECT count(x * 2), sum(x * 2) FROM r, r2").rows, (rows_t{{"5", "40"}}));
}

// An aggregation of the row times beside one the client computes: the rows
// come back as rows, and their times are no column the nodes are asked for.
TEST(select_statement, row_time_aggregations_beside_a_computed_one_read_the_rows_times)
{
    two_day_tables t;
    const struct
    {
        const char * text;
        rows_t rows;
    } cases[] = {
        {"SELECT count($timestamp), sum(x * 2) FROM r", {{"4", "20"}}},
        {"SELECT sum(x * 2), count($timestamp), count(x) FROM r", {{"20", "4", "4"}}},
        {"SELECT count($timestamp), sum(x * 2) FROM r, r2", {{"5", "40"}}},
        {"SELECT count($timestamp), sum(x * 2) FROM r WHERE x > 1", {{"3", "18"}}},
        {"SELECT count($timestamp), sum(x * 2) FROM r WHERE FALSE", {{"0", "<null>"}}},
    };
    for (const auto & item : cases)
        EXPECT_EQ(run_ok(t.c, item.text).rows, item.rows) << item.text;
    const query_table grouped = run_ok(t.c, "SELECT k, count($timestamp), sum(x * 2) FROM r GROUP BY k");
    rows_t sorted = grouped.rows;
    std::ranges::sort(sorted);
    EXPECT_EQ(sorted, (rows_t{{"a", "2", "8"}, {"b", "2", "12"}}));
}

} // namespace YVO_FILE_ID
