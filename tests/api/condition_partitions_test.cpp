// Conditions false by their text, NOT over unknown tests and doubles that
// differ in their last bits, end to end through yvo_query against three test
// nodes: a condition p, NOT (p) and "p unknown" part the groups of a
// statement between them, a HAVING false by its text keeps no group, a WHERE
// false by its text still lists every empty bucket, and IF, the select list
// and WHERE compare doubles by the same exact rule.

#include "connected_cluster.hpp"
#include "query_table.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

using rows_t = std::vector<std::vector<std::string>>;

// r1: four rows over three days with an infinite, a zero and a subnormal x,
// and a NULL v; r2: two rows, one of them NULL.
struct fixture_tables
{
    connected_cluster c{3};

    fixture_tables()
    {
        run("CREATE TABLE r1 ($timestamp TIMESTAMP, k STRING, v INT64, x DOUBLE, y SYMBOL(rsy)) SHARD_SIZE = "
            "1d");
        run("INSERT INTO r1 ($timestamp, k, v, x, y) VALUES (2024-01-01T00:00:00, 'p', 1, (1e308 * 10), "
            "'red'), "
            "(2024-01-01T06:00:00, 'p', 2, (-1e308 * 10), 'blue'), (2024-01-02T00:00:00, 'q', NULL, 0.0, "
            "'red'), "
            "(2024-01-03T00:00:00, 'q', 5, 5e-324, NULL)");
        run("CREATE TABLE r2 ($timestamp TIMESTAMP, w INT64) SHARD_SIZE = 1d");
        run("INSERT INTO r2 ($timestamp, w) VALUES (2024-01-01T03:00:00, 7), (2024-01-02T03:00:00, NULL)");
    }

    rows_t run(const std::string & text)
    {
        query_table table = run_query(c.handle, text);
        EXPECT_EQ(table.code, yvo_e_ok) << text << ": " << std::hex << table.code << " " << table.message;
        std::ranges::sort(table.rows);
        return table.rows;
    }
};

struct statement_case
{
    const char * text;
    rows_t rows;
};

void expect_rows(fixture_tables & t, std::span<const statement_case> cases)
{
    for (const auto & item : cases)
        EXPECT_EQ(t.run(item.text), item.rows) << item.text;
}

TEST(condition_partitions, conditions_false_by_their_text)
{
    fixture_tables t;
    const rows_t three_empty_days{
        {"1704067200.000000000", "0"}, {"1704153600.000000000", "0"}, {"1704240000.000000000", "0"}};
    const statement_case cases[] = {
        {"SELECT k, count(v) FROM r1 GROUP BY k HAVING FALSE", {}},
        {"SELECT k, count(v) FROM r1 GROUP BY k HAVING (count(v) > 5) AND FALSE", {}},
        {"SELECT count(v) FROM r1 HAVING FALSE", {}},
        {"SELECT $timestamp, count(v) FROM r1 IN RANGE(2024-01-01, 2024-01-04) GROUP BY 1d HAVING FALSE", {}},
        {"SELECT k, count(v) FROM r1 GROUP BY k HAVING TRUE", {{"p", "2"}, {"q", "1"}}},
        // Every bucket is listed, empty, as where no row passes a test.
        {"SELECT $timestamp, count(v) FROM r1 IN RANGE(2024-01-01, 2024-01-04) WHERE FALSE GROUP BY 1d",
         three_empty_days},
        {"SELECT $timestamp, count(v) FROM r1 IN RANGE(2024-01-01, 2024-01-04) WHERE v > 100 GROUP BY 1d",
         three_empty_days},
        {"SELECT $timestamp, count(v) FROM r1 IN RANGE(2024-01-01, 2024-01-04) "
         "WHERE (-(93.75 - -19)) BETWEEN 10.0 AND -56.25 AND v > 0 GROUP BY 1d",
         three_empty_days},
        {"SELECT $timestamp, sum(v), min(x), max(v) FROM r1 IN RANGE(2024-01-01, 2024-01-03) WHERE FALSE "
         "GROUP BY 1d",
         {{"1704067200.000000000", "<null>", "<null>", "<null>"},
          {"1704153600.000000000", "<null>", "<null>", "<null>"}}},
        {"SELECT $timestamp, count(v), count(w) FROM r1, r2 IN RANGE(2024-01-01, 2024-01-03) WHERE FALSE "
         "GROUP BY 1d",
         {{"1704067200.000000000", "0", "0"}, {"1704153600.000000000", "0", "0"}}},
        // A time condition narrows the rows read, never the buckets of the range.
        {"SELECT $timestamp, count(v) FROM r1 IN RANGE(2024-01-01, 2024-01-04) "
         "WHERE $timestamp >= 2025-07-10 GROUP BY 1d",
         three_empty_days},
        {"SELECT $timestamp, count(v) FROM r1 IN RANGE(2024-01-01, 2024-01-04) "
         "WHERE $timestamp AT TIME ZONE 'Asia/Tokyo' >= 2024-01-02T12:00:00 GROUP BY 1d",
         {{"1704067200.000000000", "0"}, {"1704153600.000000000", "0"}, {"1704240000.000000000", "1"}}},
    };
    expect_rows(t, cases);
}

// The WHERE after an ASOF join reads a NULL symbol or string cell as
// unknown: neither the comparison nor its NOT keeps that row.
TEST(condition_partitions, the_where_after_an_asof_join_keeps_no_null_text)
{
    fixture_tables t;
    const statement_case cases[] = {
        {"SELECT $timestamp, y, w FROM r1 LEFT ASOF JOIN r2 WHERE NOT (r1.y = 'red')",
         {{"1704088800.000000000", "blue", "7"}}},
        {"SELECT $timestamp, y, w FROM r1 LEFT ASOF JOIN r2 WHERE r1.y != 'red'",
         {{"1704088800.000000000", "blue", "7"}}},
        // r2's last value before 2024-01-03 is the 7 of 2024-01-01T03:00: its
        // later row's NULL is no value.
        {"SELECT $timestamp, y, w FROM r1 LEFT ASOF JOIN r2 WHERE r1.y IS NULL",
         {{"1704240000.000000000", "<null>", "7"}}},
    };
    for (const auto & item : cases)
        EXPECT_EQ(t.run(item.text), item.rows) << item.text;
}

// Each row holds the columns of its own table: a comparison across two
// tables is refused, and the message says so.
TEST(condition_partitions, a_comparison_across_tables_is_refused_in_words)
{
    fixture_tables t;
    const query_table table = run_query(t.c.handle, "SELECT $timestamp, v, w FROM r1, r2 WHERE v < w");
    EXPECT_EQ(table.code, yvo_e_not_implemented);
    EXPECT_NE(
        table.message.find("Cannot compare 'r1.v' with 'r2.w': they read columns of different tables ('r1' "
                           "and 'r2')"),
        std::string::npos)
        << table.message;
}

// Each group lies in exactly one of Q HAVING p, Q HAVING NOT (p) and the
// groups where p is unknown (written out by hand for each p).
TEST(condition_partitions, not_of_an_unknown_test_keeps_no_group)
{
    fixture_tables t;
    const struct
    {
        const char * statement;
        const char * condition;
        const char * unknown;
    } cases[] = {
        {"SELECT k, min(v) FROM r1 IN RANGE(2024-01-02, 2024-01-03) GROUP BY k", "min(v) > 3",
         "min(v) IS NULL"},
        {"SELECT k, min(v) FROM r1 GROUP BY k", "min(v) > 3", "min(v) IS NULL"},
        {"SELECT $timestamp, min(v) FROM r1 IN RANGE(2024-01-01, 2024-01-05) GROUP BY 1d", "min(v) < 2",
         "min(v) IS NULL"},
        {"SELECT $timestamp, max(v), count(v) FROM r1 IN RANGE(2024-01-01, 2024-01-05) GROUP BY 1d",
         "max(v) IN (2, 5) OR count(v) > 1", "max(v) IS NULL"},
        {"SELECT $timestamp, sum(w) FROM r2 IN RANGE(2024-01-01, 2024-01-03) GROUP BY 1d", "sum(w) = 7",
         "sum(w) IS NULL"},
    };
    for (const auto & item : cases) {
        const std::string q = item.statement;
        const std::string p = item.condition;
        rows_t parts = t.run(q + " HAVING " + p);
        const rows_t negated = t.run(q + " HAVING NOT (" + p + ")");
        const rows_t unknown = t.run(q + " HAVING " + item.unknown);
        for (const auto & row : negated)
            EXPECT_EQ(std::ranges::count(parts, row), 0) << q << " HAVING NOT (" << p << ")";
        for (const auto & row : unknown)
            EXPECT_EQ(std::ranges::count(parts, row) + std::ranges::count(negated, row), 0)
                << q << " HAVING " << item.unknown;
        parts.insert(parts.end(), negated.begin(), negated.end());
        parts.insert(parts.end(), unknown.begin(), unknown.end());
        std::ranges::sort(parts);
        EXPECT_EQ(parts, t.run(q)) << q << " HAVING " << p;
    }
    EXPECT_EQ(
        t.run("SELECT k, min(v) FROM r1 IN RANGE(2024-01-02, 2024-01-03) GROUP BY k HAVING NOT (min(v) > 3)"),
        rows_t{});
}

// Over several tables a test of $table is answered by each row's own table,
// so p and NOT (p) part the rows between them; after an ASOF join WHERE reads
// each joined row's time, and a row-time test leaves the joined table's last
// value before the first kept row in place (r2's 7: its NULL cell is no
// value).
TEST(condition_partitions, table_names_and_joined_row_times)
{
    fixture_tables t;
    const rows_t r1_rows = {{"r1", "1704067200.000000000", "1", "<null>"},
                            {"r1", "1704088800.000000000", "2", "<null>"},
                            {"r1", "1704153600.000000000", "<null>", "<null>"},
                            {"r1", "1704240000.000000000", "5", "<null>"}};
    const rows_t r2_rows = {{"r2", "1704078000.000000000", "<null>", "7"},
                            {"r2", "1704164400.000000000", "<null>", "<null>"}};
    const std::vector<statement_case> cases = {
        {"SELECT $table, $timestamp, v, w FROM r1, r2 WHERE $table = 'r2'", r2_rows},
        {"SELECT $table, $timestamp, v, w FROM r1, r2 WHERE NOT ($table = 'r2')", r1_rows},
        {"SELECT $table, $timestamp, v, w FROM r1, r2 WHERE $table != 'r2'", r1_rows},
        {"SELECT $table, $timestamp, v, w FROM r1, r2 WHERE $table IN ('r1')", r1_rows},
        {"SELECT $table, $timestamp, v, w FROM r1, r2 WHERE NOT ($table IN ('r1'))", r2_rows},
        {"SELECT $timestamp, r1.v, r2.w FROM r1 LEFT ASOF JOIN r2 WHERE $timestamp > 2024-01-01T06:00:00 OR "
         "r2.w > 5",
         {{"1704088800.000000000", "2", "7"},
          {"1704153600.000000000", "<null>", "7"},
          {"1704240000.000000000", "5", "7"}}},
        {"SELECT $timestamp, r1.v, r2.w FROM r1 LEFT ASOF JOIN r2 WHERE $timestamp > 2024-01-01T06:00:00",
         {{"1704153600.000000000", "<null>", "7"}, {"1704240000.000000000", "5", "7"}}},
        {"SELECT $timestamp, r1.v, r2.w FROM r1 LEFT ASOF JOIN r2 WHERE cast($timestamp AS epoch_s) > "
         "1704088800",
         {{"1704153600.000000000", "<null>", "7"}, {"1704240000.000000000", "5", "7"}}},
    };
    expect_rows(t, cases);
}

// After an ASOF join every table's row time is the joined row's, also that
// of a table none of whose columns the statement selects. Before, its
// `$timestamp` read NULL there, and a WHERE on the row time kept no row.
TEST(condition_partitions, the_joined_row_time_of_a_table_whose_columns_are_not_selected)
{
    fixture_tables t;
    t.run("CREATE TABLE r3 ($timestamp TIMESTAMP, z DOUBLE) SHARD_SIZE = 1d");
    t.run("INSERT INTO r3 ($timestamp, z) VALUES (2024-01-01T12:00:00, 0.5)");
    const rows_t from_the_second_day{{"1704153600.000000000", "<null>"}, {"1704240000.000000000", "5"}};
    const std::vector<statement_case> cases = {
        {"SELECT $timestamp, r1.v FROM r1 LEFT ASOF JOIN r2 WHERE $timestamp >= 2024-01-02",
         from_the_second_day},
        {"SELECT $timestamp, r1.v FROM r1 LEFT ASOF JOIN r2 WHERE $timestamp - 1970-01-02 >= 2024-01-01",
         from_the_second_day},
        {"SELECT $timestamp, r1.v FROM r1 LEFT ASOF JOIN r2 WHERE NOT ($timestamp >= 2024-01-02)",
         {{"1704067200.000000000", "1"}, {"1704088800.000000000", "2"}}},
        {"SELECT count(r1.v) FROM r1 LEFT ASOF JOIN r2 WHERE $timestamp >= 2024-01-02", {{"1"}}},
        {"SELECT $timestamp, r2.w FROM r1 RIGHT ASOF JOIN r2 WHERE $timestamp > 2024-01-01T06:00:00",
         {{"1704164400.000000000", "<null>"}}},
        {"SELECT $timestamp, r1.v FROM r1, r2, r3 ASOF JOIN RANGE(2024-01-01, 2024-01-04, 1d) WHERE "
         "$timestamp "
         ">= 2024-01-02",
         {{"1704153600.000000000", "2"}, {"1704240000.000000000", "5"}}},
        {"SELECT $timestamp, r1.v FROM r1 LEFT ASOF JOIN r2, r3 WHERE $timestamp >= 2024-01-02",
         from_the_second_day},
    };
    expect_rows(t, cases);
}

// Aggregations of the joined rows without GROUP BY answer their one row
// where no row is joined, as over one table (counts 0, the others NULL), and
// the steps of ASOF JOIN RANGE stand whatever rows a PREWHERE keeps: also
// one on $timestamp that leaves none of the range, so that nothing is read
// and the columns are the select list's, of the tables' types. Before, no
// row at all.
TEST(condition_partitions, joined_rows_over_no_row)
{
    fixture_tables t;
    const rows_t three_null_steps{{"1704067200.000000000", "<null>", "<null>", "<null>"},
                                  {"1704070800.000000000", "<null>", "<null>", "<null>"},
                                  {"1704074400.000000000", "<null>", "<null>", "<null>"}};
    const std::vector<statement_case> cases = {
        {"SELECT count(r1.v), max(r2.w) FROM r1 LEFT ASOF JOIN r2 WHERE r1.v > 100", {{"0", "<null>"}}},
        {"SELECT count(r1.v) FROM r1 LEFT ASOF JOIN r2 WHERE $timestamp > 2030-01-01", {{"0"}}},
        {"SELECT count(r2.w) FROM r1 RIGHT ASOF JOIN r2 PREWHERE FALSE", {{"0"}}},
        {"SELECT count(r2.w) FROM r1 RIGHT ASOF JOIN r2 PREWHERE $timestamp > 2030-01-01", {{"0"}}},
        {"SELECT $timestamp, r1.v FROM r1, r2 ASOF JOIN RANGE(2024-01-01, 2024-01-01T03:00:00, 1h) PREWHERE "
         "FALSE",
         {{"1704067200.000000000", "<null>"},
          {"1704070800.000000000", "<null>"},
          {"1704074400.000000000", "<null>"}}},
        {"SELECT $timestamp, r1.v, r1.k, r2.w FROM r1, r2 ASOF JOIN RANGE(2024-01-01, 2024-01-01T03:00:00, "
         "1h) "
         "PREWHERE $timestamp > 2030-01-01",
         three_null_steps},
        {"SELECT $timestamp, r1.x * 2, r1.y, r2.w FROM r1, r2 ASOF JOIN RANGE(2024-01-01, "
         "2024-01-01T03:00:00, "
         "1h) PREWHERE $timestamp < 2020-01-01 WHERE r2.w IS NULL",
         three_null_steps},
        {"SELECT count(r1.v), max(r2.w) FROM r1, r2 ASOF JOIN RANGE(2024-01-01, 2024-01-01T03:00:00, 1h) "
         "PREWHERE $timestamp > 2030-01-01",
         {{"0", "<null>"}}},
    };
    expect_rows(t, cases);
}

// A NULL that int64 arithmetic of constants makes (a result of exactly
// -2^63, a division or a remainder by zero) is NULL in a condition as in the
// select list: a comparison with it is unknown, and so is its NOT, in WHERE,
// PREWHERE, HAVING, DELETE and UPDATE alike. Before, it was the number -2^63
// and 1 / (9223372036854775807 + 1) was 0: the row where a = 0 was kept, and
// deleted.
TEST(condition_partitions, a_null_of_constant_int64_arithmetic_is_unknown_in_every_condition)
{
    fixture_tables t;
    t.run("CREATE TABLE r0 ($timestamp TIMESTAMP, k STRING, a INT64, b INT64) SHARD_SIZE = 1d");
    t.run("INSERT INTO r0 ($timestamp, k, a, b) VALUES (2024-01-01T00:00:00, 'p', 0, 1), "
          "(2024-01-01T06:00:00, 'p', 18, 2), (2024-01-02T00:00:00, 'q', NULL, 3)");
    const rows_t every_row{{"1704067200.000000000", "0", "1"},
                           {"1704088800.000000000", "18", "2"},
                           {"1704153600.000000000", "<null>", "3"}};
    // The select list's reading, which the conditions follow.
    EXPECT_EQ(t.run("SELECT 1 / (9223372036854775807 + 1), (0 % 0) + 18"), (rows_t{{"<null>", "<null>"}}));
    const char * const nulls[] = {"1 / (9223372036854775807 + 1)", "(0 % 0) + 18", "18 - 7 / 0",
                                  "(9223372036854775807 + 1) * 0", "((7 % 0) & 0)"};
    for (const std::string null : nulls) {
        for (const std::string clause : {"WHERE", "PREWHERE"}) {
            const std::string q = "SELECT $timestamp, a, b FROM r0 " + clause + " ";
            EXPECT_EQ(t.run(q + "a = " + null), rows_t{}) << null;
            EXPECT_EQ(t.run(q + "NOT (a = " + null + ")"), rows_t{}) << null;
            EXPECT_EQ(t.run(q + "a != " + null), rows_t{}) << null;
            EXPECT_EQ(t.run(q + "NOT (a < " + null + ") OR NOT (a >= " + null + ")"), rows_t{}) << null;
            EXPECT_EQ(t.run(q + null), rows_t{}) << null;
            EXPECT_EQ(t.run(q + "NOT (" + null + ")"), rows_t{}) << null;
            EXPECT_EQ(t.run(q + "a = 0 OR " + null), (rows_t{every_row[0]})) << null;
            EXPECT_EQ(t.run(q + "(" + null + ") IS NULL"), every_row) << null;
        }
        const std::string grouped = "SELECT k, min(a) FROM r0 GROUP BY k HAVING ";
        EXPECT_EQ(t.run(grouped + "min(a) = " + null), rows_t{}) << null;
        EXPECT_EQ(t.run(grouped + "NOT (min(a) = " + null + ")"), rows_t{}) << null;
        EXPECT_EQ(t.run(grouped + "NOT (" + null + ")"), rows_t{}) << null;
        EXPECT_EQ(t.run(grouped + null), rows_t{}) << null;
        EXPECT_EQ(t.run(grouped + "min(a) = 0 OR " + null), (rows_t{{"p", "0"}})) << null;
        EXPECT_EQ(t.run(grouped + "(min(a) + " + null + ") IS NULL"), (rows_t{{"p", "0"}, {"q", "<null>"}}))
            << null;

        t.run("UPDATE r0 SET b = 7 WHERE a = " + null);
        t.run("UPDATE r0 SET b = 7 WHERE NOT (a = " + null + ")");
        t.run("DELETE FROM r0 WHERE a = " + null);
        t.run("DELETE FROM r0 WHERE NOT (a != " + null + ")");
        t.run("DELETE FROM r0 WHERE " + null + " OR a = 5");
        EXPECT_EQ(t.run("SELECT $timestamp, a, b FROM r0"), every_row) << null;
    }
}

TEST(condition_partitions, if_the_select_list_and_where_compare_doubles_alike)
{
    fixture_tables t;
    const statement_case cases[] = {
        {"SELECT 0.30000000000000004 = 0.3, IF 0.30000000000000004 = 0.3 THEN 1 ELSE 0", {{"0", "0"}}},
        {"SELECT $timestamp, IF x = 0.0 THEN 1 ELSE 0, IF x IN (0.0) THEN 1 ELSE 0, x = 0.0 FROM r1",
         {{"1704067200.000000000", "0", "0", "0"},
          {"1704088800.000000000", "0", "0", "0"},
          {"1704153600.000000000", "1", "1", "1"},
          {"1704240000.000000000", "0", "0", "0"}}},
        {"SELECT $timestamp, k FROM r1 WHERE x = 0.0", {{"1704153600.000000000", "q"}}},
        {"SELECT $timestamp, k FROM r1 WHERE x IN (0.0)", {{"1704153600.000000000", "q"}}},
        {"SELECT $timestamp, k FROM r1 WHERE 0.30000000000000004 = 0.3", {}},
        {"SELECT $timestamp, k FROM r1 WHERE 0.30000000000000004 > 0.3",
         {{"1704067200.000000000", "p"},
          {"1704088800.000000000", "p"},
          {"1704153600.000000000", "q"},
          {"1704240000.000000000", "q"}}},
        // The client decides these HAVINGs: min(x) of q is 0.0, its max 5e-324.
        {"SELECT k, min(x) FROM r1 GROUP BY k HAVING min(x) = 0.0", {{"q", "0"}}},
        {"SELECT k, max(x) FROM r1 GROUP BY k HAVING max(x) = 0.0", {}},
        {"SELECT k, max(x) FROM r1 GROUP BY k HAVING max(x) = 5e-324", {{"q", "4.94066e-324"}}},
    };
    expect_rows(t, cases);
}

} // namespace YVO_FILE_ID
