// Aggregated tables through yvo_query against three nodes: the rows a
// cluster keeps of the rows pushed into them, for every window kind, worked
// out by hand; and what the node refuses instead of answering wrong.

#include "statement_rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::test_node::statements;

// 2024-01-01T00:00:00 in seconds.
constexpr long long new_year = 1'704'067'200;

std::string at(long long seconds_after)
{
    return std::to_string(new_year + seconds_after) + ".0";
}

std::string values_at(const std::vector<std::pair<int, std::string>> & rows)
{
    std::string out;
    for (const auto & [second, rest] : rows)
        out += fmt::format("{}(2024-01-01T00:00:{:02}, {})", out.empty() ? "" : ", ", second, rest);
    return out;
}

void expect_rows(connected_cluster & c, const std::string & text, const table & expected)
{
    const auto out = run(c, text);
    EXPECT_EQ(out.code, yvo_e_ok) << text << ": " << out.message;
    EXPECT_EQ(out.rows, expected) << text;
}

TEST(aggregated_tables, an_infinite_window_keeps_one_row_of_all_the_rows)
{
    connected_cluster c{3};
    execute(c, "CREATE AGGREGATED TABLE a (v DOUBLE) INFINITEWINDOW() AS SELECT $timestamp, sum(v) OVER "
               "$window AS s");
    execute(c, "INSERT INTO a ($timestamp, v) VALUES (2024-01-01T00:00:00, 1.0), (2024-01-01T00:00:01, 2.0)");
    expect_rows(c, "SELECT s FROM a", {{"3"}});
    execute(c, "INSERT INTO a ($timestamp, v) VALUES (2024-01-01T00:00:02, 4.5)");
    expect_rows(c, "SELECT $timestamp, s FROM a", {{"0.0", "7.5"}});
    // The table's rows are what aggregations read too.
    expect_rows(c, "SELECT count(s), max(s) FROM a", {{"1", "7.5"}});
}

TEST(aggregated_tables, tumbling_windows_over_batches_and_a_late_row)
{
    connected_cluster c{3};
    execute(c, "CREATE AGGREGATED TABLE w (v INT64) WATERMARK 5s TUMBLINGWINDOW(10s) AS SELECT $timestamp, "
               "sum(v) OVER $window AS s, count(v) OVER $window AS n");
    execute(c,
            "INSERT INTO w ($timestamp, v) VALUES " + values_at({{1, "1"}, {5, "2"}, {12, "3"}, {25, "4"}}));
    // 15 s lies more than the watermark before 25 s: too late.
    execute(c, "INSERT INTO w ($timestamp, v) VALUES " + values_at({{15, "5"}, {21, "6"}, {33, "7"}}));
    const table after_two{{at(0), "3", "2"}, {at(10), "3", "1"}, {at(20), "10", "2"}, {at(30), "7", "1"}};
    expect_rows(c, "SELECT $timestamp, s, n FROM w", after_two);
    execute(c, "INSERT INTO w ($timestamp, v) VALUES " + values_at({{34, "100"}}));
    expect_rows(c, "SELECT $timestamp, s, n FROM w",
                {after_two[0], after_two[1], after_two[2], {at(30), "107", "2"}});
    expect_rows(c, "SELECT $timestamp, s FROM w IN RANGE(2024-01-01T00:00:10, +20s)",
                {{at(10), "3"}, {at(20), "10"}});
}

TEST(aggregated_tables, row_windows_count_the_rows_of_each_partition)
{
    connected_cluster c{3};
    execute(c, "CREATE AGGREGATED TABLE r (v INT64, k STRING) TUMBLINGWINDOW(PARTITION BY k, 2) AS SELECT "
               "$timestamp, k, sum(v) OVER $window AS s");
    execute(c, "INSERT INTO r ($timestamp, v, k) VALUES " +
                   values_at({{1, "1, 'a'"}, {2, "2, 'a'"}, {3, "3, 'a'"}, {4, "10, 'b'"}, {5, "20, 'b'"}}));
    expect_rows(c, "SELECT $timestamp, k, s FROM r",
                {{at(1), "a", "3"}, {at(3), "a", "3"}, {at(4), "b", "30"}});
    // The open window of a fills up; b's stays as it was.
    execute(c, "INSERT INTO r ($timestamp, v, k) VALUES " + values_at({{6, "4, 'a'"}}));
    expect_rows(c, "SELECT $timestamp, k, s FROM r",
                {{at(1), "a", "3"}, {at(3), "a", "7"}, {at(4), "b", "30"}});
}

TEST(aggregated_tables, hopping_windows_end_on_multiples_of_the_hop)
{
    connected_cluster c{3};
    execute(c, "CREATE AGGREGATED TABLE h (v INT64) HOPPINGWINDOW(10s, 5s) AS SELECT $timestamp, "
               "sum(v) OVER $window AS s");
    execute(c, "INSERT INTO h ($timestamp, v) VALUES " + values_at({{1, "1"}, {6, "2"}, {12, "4"}}));
    expect_rows(c, "SELECT $timestamp, s FROM h", {{at(-5), "1"}, {at(0), "3"}, {at(5), "6"}, {at(10), "4"}});
}

TEST(aggregated_tables, results_of_every_column_type)
{
    connected_cluster c{3};
    execute(
        c,
        "CREATE AGGREGATED TABLE k (d DOUBLE, i INT64, s STRING, t TIMESTAMP, y SYMBOL(ys)) "
        "INFINITEWINDOW() AS SELECT $timestamp, count(d) OVER $window AS n, avg(d) OVER $window AS m, "
        "max(i) OVER $window AS hi, min(i).$timestamp OVER $window AS low_at, first(s) OVER $window AS fs, "
        "last(t) OVER $window AS lt, first(y) OVER $window AS fy, distinct_count(y) OVER $window AS ny, "
        "median(i) OVER $window AS mid");
    execute(c, "INSERT INTO k ($timestamp, d, i, s, t, y) VALUES " +
                   values_at({{1, "1.5, 3, 'b', 2024-02-01, 'p'"},
                              {2, "NULL, 7, 'a', NULL, 'q'"},
                              {3, "2.5, NULL, NULL, 2024-03-01, 'p'"}}));
    expect_rows(c, "SELECT n, m, hi, low_at, fs, lt, fy, ny, mid FROM k",
                {{"2", "2", "7", at(1), "b", "1709251200.0", "p", "2", "5"}});
}

// After a late row, a row of a window closed before is late too, in every
// window kind: each window keeps one row a partition. The late limit moving
// back to the late row let 10:20 into the window of 10:00, written once more
// beside the row it had.
TEST(aggregated_tables, a_late_row_leaves_the_late_limit_where_it_was)
{
    struct window_case
    {
        const char * window;
        table expected;
    };
    const std::string ten = "1704103200.0";
    const window_case cases[] = {
        {"TUMBLINGWINDOW(1h)", {{ten, "1", "1"}, {"1704110400.0", "1", "2"}}},
        {"HOPPINGWINDOW(2h, 1h)",
         {{"1704099600.0", "1", "1"},
          {ten, "1", "1"},
          {"1704106800.0", "1", "2"},
          {"1704110400.0", "1", "2"}}},
        {"TUMBLINGWINDOW(2)", {{"1704103800.0", "2", "3"}}},
        {"INFINITEWINDOW()", {{"0.0", "2", "3"}}},
    };
    for (const auto & [window, expected] : cases) {
        connected_cluster c{3};
        execute(c, fmt::format("CREATE AGGREGATED TABLE r2_h (v INT64, x DOUBLE, k STRING) {} AS SELECT "
                               "$timestamp, count(v) OVER $window AS c, sum(v) OVER $window AS s",
                               window));
        const auto insert = [&](const std::string & rows) {
            execute(c, "INSERT INTO r2_h ($timestamp, v, x, k) VALUES " + rows);
        };
        insert("(2024-01-01T10:10:00, 1, 0.5, 'a'), (2024-01-01T12:10:00, 2, 0.5, 'a')");
        insert("(2024-01-01T09:00:00, 4, 0.5, 'a')");
        insert("(2024-01-01T10:20:00, 8, 0.5, 'a')");
        expect_rows(c, "SELECT $timestamp, c, s FROM r2_h", expected);
    }
}

// An infinite window whose partition b holds only NULLs in the source of
// first and last: b is written in every column, NULL where an aggregation
// has no value, in every insertion, those that leave b out included. A node
// left b out of first(x) in the insertion after, refused it, and went down.
TEST(aggregated_tables, an_infinite_partition_of_nulls_is_written_in_every_column)
{
    struct select_case
    {
        const char * items;
        const char * read;
        table first;
        table second;
    };
    const select_case cases[] = {
        {"k, first(x) OVER $window AS f",
         "k, f",
         {{"a", "1.5"}, {"b", "NULL"}},
         {{"a", "1.5"}, {"b", "NULL"}}},
        {"k, last(v) OVER $window AS l", "k, l", {{"a", "1"}, {"b", "NULL"}}, {{"a", "3"}, {"b", "NULL"}}},
        // Without the partition column among the items the window takes no
        // partition: one row over a and b.
        {"first(x) OVER $window AS f, last(x) OVER $window AS l", "f, l", {{"1.5", "1.5"}}, {{"1.5", "2.5"}}},
    };
    for (const auto & [items, read, first, second] : cases) {
        connected_cluster c{3};
        execute(c, fmt::format("CREATE AGGREGATED TABLE r4_g (v INT64, x DOUBLE, k STRING) "
                               "INFINITEWINDOW(PARTITION BY k) AS SELECT $timestamp, {}",
                               items));
        const std::string select = fmt::format("SELECT {} FROM r4_g ORDER BY {}", read, read);
        execute(c, "INSERT INTO r4_g ($timestamp, v, x, k) VALUES (2024-01-01T10:00:00, 1, 1.5, 'a'), "
                   "(2024-01-01T10:01:00, NULL, NULL, 'b')");
        expect_rows(c, select, first);
        execute(c, "INSERT INTO r4_g ($timestamp, v, x, k) VALUES (2024-01-01T10:02:00, 3, 2.5, 'a')");
        expect_rows(c, select, second);
    }
}

// An infinite window of first or last over NULLs alone holds its one row, at
// time 0, NULL, as a time window of them does, and takes rows in after
// (with PARTITION BY, its one partition: k is NULL in every row). It held no
// row, while count(x) beside it or sum(v) showed the row.
TEST(aggregated_tables, an_infinite_window_of_nulls_alone_holds_its_one_row)
{
    struct window_case
    {
        const char * window;
        const char * items;
    };
    const window_case cases[] = {
        {"INFINITEWINDOW()", "last(v) OVER $window AS l"},
        {"INFINITEWINDOW()", "first(v) OVER $window AS l"},
        {"INFINITEWINDOW()", "first(v) OVER $window AS l, last(k) OVER $window AS m"},
        {"INFINITEWINDOW(PARTITION BY k)", "k, last(v) OVER $window AS l"},
        {"INFINITEWINDOW(PARTITION BY k)", "k, first(v) OVER $window AS l, last(x) OVER $window AS m"},
    };
    for (const auto & [window, items] : cases) {
        connected_cluster c{3};
        execute(c, fmt::format("CREATE AGGREGATED TABLE n (v INT64, x DOUBLE, k STRING) {} AS SELECT "
                               "$timestamp, {}",
                               window, items));
        execute(c, "INSERT INTO n ($timestamp, v, x, k) VALUES (2024-01-01T10:00:00, NULL, 1.5, NULL)");
        expect_rows(c, "SELECT $timestamp, l FROM n", {{"0.0", "NULL"}});
        execute(c, "INSERT INTO n ($timestamp, v, x, k) VALUES (2024-01-01T10:01:00, NULL, 2.5, NULL)");
        expect_rows(c, "SELECT $timestamp, l FROM n", {{"0.0", "NULL"}});
        execute(c, "INSERT INTO n ($timestamp, v, x, k) VALUES (2024-01-01T10:02:00, 5, 3.5, NULL)");
        expect_rows(c, "SELECT $timestamp, l FROM n", {{"0.0", "5"}});
    }
}

// A push the node refuses while it logs no requests leaves it running, its
// tables kept.
TEST(aggregated_tables, a_refused_push_leaves_a_node_that_logs_nothing_running)
{
    connected_cluster c{3};
    c.nodes.keep_request_log(false);
    execute(c, "CREATE AGGREGATED TABLE texts (t STRING) INFINITEWINDOW() AS SELECT $timestamp, "
               "sum(t) OVER $window AS s");
    execute(c, "CREATE TABLE plain ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1d");
    execute(c, "INSERT INTO plain ($timestamp, v) VALUES (2024-01-01, 7)");
    EXPECT_EQ(run(c, "INSERT INTO texts ($timestamp, t) VALUES (2024-01-01, 'x')").code,
              yvo_e_not_implemented);
    expect_rows(c, "SELECT v FROM plain", {{"7"}});
}

TEST(aggregated_tables, what_a_cluster_refuses_is_refused)
{
    connected_cluster c{3};
    // Texts have no sum: a cluster refuses the insertion.
    execute(c, "CREATE AGGREGATED TABLE texts (t STRING) INFINITEWINDOW() AS SELECT $timestamp, "
               "sum(t) OVER $window AS s");
    EXPECT_EQ(run(c, "INSERT INTO texts ($timestamp, t) VALUES (2024-01-01, 'x')").code,
              yvo_e_not_implemented);
    expect_rows(c, "SELECT s FROM texts", {});
    // Windows of calendar months are not modelled.
    execute(c, "CREATE AGGREGATED TABLE months (v INT64) TUMBLINGWINDOW(1month) AS SELECT $timestamp, "
               "sum(v) OVER $window AS s");
    EXPECT_EQ(run(c, "INSERT INTO months ($timestamp, v) VALUES (2024-01-01, 1)").code,
              yvo_e_not_implemented);
    // A plain column must keep its value within a window.
    execute(c,
            "CREATE AGGREGATED TABLE plain (v INT64, k STRING) TUMBLINGWINDOW(1h) AS SELECT $timestamp, k, "
            "sum(v) OVER $window AS s");
    execute(c, "INSERT INTO plain ($timestamp, v, k) VALUES " + values_at({{1, "1, 'a'"}}));
    EXPECT_EQ(run(c, "INSERT INTO plain ($timestamp, v, k) VALUES " + values_at({{2, "2, 'b'"}})).code,
              yvo_e_not_implemented);
    expect_rows(c, "SELECT $timestamp, k, s FROM plain", {{at(0), "a", "1"}});
}

} // namespace YVO_FILE_ID
