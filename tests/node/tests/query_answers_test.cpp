// Statements through yvo_query against an in-process cluster of three nodes:
// what the node answers, merged by the client, against values worked out by
// hand over the rows pushed.

#include "statement_rows.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::test_node::statements;

// Five rows of one day (one shard), with NULL cells.
struct day_cluster : connected_cluster
{
    day_cluster() : connected_cluster{3}
    {
        execute(*this, "CREATE TABLE t ($timestamp TIMESTAMP, k STRING, x DOUBLE, i INT64) SHARD_SIZE = 1d");
        execute(*this, "INSERT INTO t ($timestamp, k, x, i) VALUES "
                       "(2024-01-01T00:00:00, 'a', 1.0, 10), (2024-01-01T00:00:01, 'b', NULL, 20), "
                       "(2024-01-01T00:00:02, 'a', 3.0, NULL), (2024-01-01T00:00:03, 'b', 4.0, 40), "
                       "(2024-01-01T00:00:04, 'c', 5.0, 50)");
    }
};

const std::string day = " FROM t IN RANGE(2024-01-01, +1d)";

TEST(query_answers, conditions_apply_before_aggregating)
{
    day_cluster c;
    const struct
    {
        std::string text;
        table expected;
    } cases[] = {
        {"SELECT count(x), sum(x), min(x), max(x)" + day, {{"4", "13", "1", "5"}}},
        {"SELECT avg(x)" + day, {{"3.25"}}},
        {"SELECT population_variance(x)" + day, {{"2.1875"}}},
        {"SELECT count(x)" + day + " WHERE x > 2", {{"3"}}},
        {"SELECT count(i)" + day + " WHERE x IS NULL", {{"1"}}},
        {"SELECT count(i)" + day + " WHERE x IS NOT NULL", {{"3"}}},
        {"SELECT sum(i)" + day + " WHERE k IN ('a', 'c')", {{"60"}}},
        {"SELECT count(x)" + day + " WHERE k LIKE 'a%'", {{"2"}}},
        {"SELECT count(x)" + day + " WHERE x BETWEEN 3 AND 4", {{"2"}}},
        {"SELECT count(x)" + day + " WHERE k IS NULL", {{"0"}}},
        {"SELECT sum(x)" + day + " WHERE x > 100", {{"NULL"}}},
        {"SELECT count(x)" + day + " WHERE NOT (i > 20) OR k = 'c'", {{"2"}}},
        {"SELECT k, sum(x)" + day + " GROUP BY k", {{"a", "4"}, {"b", "4"}, {"c", "5"}}},
        {"SELECT k, count(i)" + day + " WHERE x > 1 GROUP BY k", {{"a", "0"}, {"b", "1"}, {"c", "1"}}},
        {"SELECT k, i, count(x)" + day + " WHERE k != 'c' GROUP BY k, i",
         {{"a", "NULL", "1"}, {"a", "10", "1"}, {"b", "20", "0"}, {"b", "40", "1"}}},
        {"SELECT k, sum(x)" + day + " GROUP BY k HAVING sum(x) > 4", {{"c", "5"}}},
        {"SELECT sum(x)" + day + " HAVING sum(x) > 3 LIMIT 2", {{"13"}}},
        {"SELECT x" + day + " WHERE i IS NULL", {{"3"}}},
        {"SELECT i" + day + " WHERE x IS NULL", {{"20"}}},
    };
    for (const auto & item : cases) {
        const auto out = run(c, item.text);
        EXPECT_EQ(out.code, yvo_e_ok) << item.text;
        EXPECT_EQ(out.rows, item.expected) << item.text;
    }
}

// A select without conditions sends a stored shard as it lies; with one,
// or over part of the shard, the node picks the rows one by one. Both give
// the same rows and cells, NULLs included.
TEST(query_answers, raw_rows_read_whole_or_picked_alike)
{
    day_cluster c;
    const table all = {{"1704067200.0", "a", "1", "10"},
                       {"1704067201.0", "b", "NULL", "20"},
                       {"1704067202.0", "a", "3", "NULL"},
                       {"1704067203.0", "b", "4", "40"},
                       {"1704067204.0", "c", "5", "50"}};
    const std::string columns = "SELECT $timestamp, k, x, i";
    const struct
    {
        std::string text;
        table expected;
    } cases[] = {
        {columns + day, all},
        {columns + day + " WHERE i IS NULL OR i IS NOT NULL", all},
        {columns + " FROM t IN RANGE(2024-01-01T00:00:01, +2s)", {all[1], all[2]}},
        {columns + day + " WHERE x IS NULL OR k = 'c'", {all[1], all[4]}},
        {columns + day + " LIMIT 2", {all[0], all[1]}},
    };
    for (const auto & item : cases) {
        const auto out = run(c, item.text);
        EXPECT_EQ(out.code, yvo_e_ok) << item.text;
        EXPECT_EQ(out.rows, item.expected) << item.text;
    }
}

TEST(query_answers, every_aggregation_over_the_non_null_values)
{
    day_cluster c;
    // x holds 1, 3, 4 and 5 (and a NULL); i holds 10, 20, 40 and 50.
    const struct
    {
        const char * function;
        double expected;
    } cases[] = {
        {"count(x)", 4},
        {"sum(i)", 120},
        {"avg(i)", 30},
        {"sum_of_squares(x)", 51},
        {"spread(x)", 4},
        {"product(x)", 60},
        {"first(x)", 1},
        {"last(x)", 5},
        {"abs_max(x)", 5},
        {"abs_min(x)", 1},
        {"median(x)", 3.5},
        {"distinct_count(k)", 3},
        {"sample_variance(x)", 2.1875 * 4 / 3},
        {"sample_stddev(x)", 1.707825127659933},
        {"population_stddev(x)", 1.479019945774904},
        {"geometric_mean(x)", 2.783157683713741},
        {"harmonic_mean(x)", 2.242990654205608},
        {"quadratic_mean(x)", 3.570714214271425},
        {"sum_of_abs_changes(x)", 4},
        {"adjacent_count(i)", 3},
    };
    for (const auto & [function, expected] : cases) {
        const std::string text = std::string{"SELECT "} + function + day;
        const auto out = run(c, text);
        EXPECT_EQ(out.code, yvo_e_ok) << text;
        if (out.rows.size() != 1 || out.rows[0].size() != 1 || out.rows[0][0] == "NULL") {
            ADD_FAILURE() << text << " gave " << (out.rows.empty() ? "no row" : out.rows[0].front());
            continue;
        }
        EXPECT_NEAR(std::stod(out.rows[0][0]), expected, 1e-12 * expected) << text;
    }
}

// Medians, quantiles and distinct counts of numbers per group, which the
// node writes straight from the stored cells, answer as the rows they count:
// with conditions, buckets, groups across shards (merged by the client),
// several counted columns at once, and groups left without a value.
TEST(query_answers, counted_values_of_each_group_answer_as_the_rows_they_count)
{
    day_cluster c;
    execute(c, "CREATE TABLE h ($timestamp TIMESTAMP, k STRING, x DOUBLE) SHARD_SIZE = 1h");
    execute(c, "INSERT INTO h ($timestamp, k, x) VALUES (2024-01-01T00:10:00, 'a', 1), "
               "(2024-01-01T00:20:00, 'b', 2), (2024-01-01T00:30:00, 'a', 2), (2024-01-01T01:10:00, 'a', 3), "
               "(2024-01-01T01:20:00, 'b', 4), (2024-01-01T01:30:00, 'a', 2)");
    const struct
    {
        std::string text;
        table expected;
    } cases[] = {
        {"SELECT k, median(x), distinct_count(i)" + day + " GROUP BY k",
         {{"a", "2", "1"}, {"b", "4", "2"}, {"c", "5", "1"}}},
        {"SELECT k, median(i), distinct_count(x)" + day + " WHERE x > 1 GROUP BY k",
         {{"a", "NULL", "1"}, {"b", "40", "1"}, {"c", "50", "1"}}},
        {"SELECT $timestamp, median(x), quantile(i, 0.5), distinct_count(x) FROM t IN RANGE(2024-01-01, +6s) "
         "GROUP BY 2s",
         {{"1704067200.0", "1", "15", "1"},
          {"1704067202.0", "3.5", "40", "2"},
          {"1704067204.0", "5", "50", "1"}}},
        {"SELECT quantile(x, 0.0), quantile(x, 1.0), distinct_count(x)" + day, {{"1", "5", "4"}}},
        {"SELECT k, median(x), distinct_count(x) FROM h GROUP BY k", {{"a", "2", "3"}, {"b", "3", "2"}}},
        {"SELECT $timestamp, k, quantile(x, 0.5), distinct_count(x) FROM h IN RANGE(2024-01-01, +2h) GROUP "
         "BY 1h, k",
         {{"1704067200.0", "a", "1.5", "2"},
          {"1704067200.0", "b", "2", "1"},
          {"1704070800.0", "a", "2.5", "2"},
          {"1704070800.0", "b", "4", "1"}}},
    };
    for (const auto & item : cases) {
        const auto out = run(c, item.text);
        EXPECT_EQ(out.code, yvo_e_ok) << item.text << ": " << out.message;
        EXPECT_EQ(out.rows, item.expected) << item.text;
    }
}

// The rows of the query example: x = 0.5, 1, ..., 500 a minute apart from
// 2024-01-01, over one-hour shards (17 of them).
TEST(query_answers, aggregates_over_many_shards)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_option_set_query_max_length(c.handle, std::size_t{1} << 20), yvo_e_ok);
    execute(c, "CREATE TABLE t ($timestamp TIMESTAMP, x DOUBLE) SHARD_SIZE = 1h");
    std::string rows;
    for (int k = 1; k <= 1000; ++k)
        rows += fmt::format("{}(2024-01-01T{:02}:{:02}:00, {})", k == 1 ? "" : ", ", (k - 1) / 60,
                            (k - 1) % 60, 0.5 * k);
    execute(c, "INSERT INTO t ($timestamp, x) VALUES " + rows);
    const struct
    {
        std::string text;
        table expected;
    } cases[] = {
        {"SELECT avg(x), min(x), max(x), count(x) FROM t", {{"250.25", "0.5", "500", "1000"}}},
        {"SELECT count(x) FROM t WHERE x > 250", {{"500"}}},
        {"SELECT sum(x) FROM t WHERE x <= 1 OR x = 500", {{"501.5"}}},
        {"SELECT count(x) FROM t WHERE $timestamp >= 2024-01-01T16:00:00", {{"40"}}},
    };
    for (const auto & item : cases) {
        const auto out = run(c, item.text);
        EXPECT_EQ(out.code, yvo_e_ok) << item.text;
        EXPECT_EQ(out.rows, item.expected) << item.text;
    }
    const auto hours = run(c, "SELECT $timestamp, count(x) FROM t GROUP BY 1h");
    ASSERT_EQ(hours.rows.size(), 17u);
    EXPECT_EQ(hours.rows[0][1], "60");
    EXPECT_EQ(hours.rows[16][1], "40");
}

TEST(query_answers, a_long_in_list_over_few_rows)
{
    day_cluster c;
    ASSERT_EQ(yvo_option_set_query_max_length(c.handle, std::size_t{1} << 20), yvo_e_ok);
    std::string list;
    for (int i = 0; i < 40'000; ++i)
        list += fmt::format("{}{}", i == 0 ? "" : ", ", 1000 + i);
    const auto out = run(c, "SELECT count(x)" + day + " WHERE i IN (" + list + ", 10, 40)");
    EXPECT_EQ(out.code, yvo_e_ok);
    EXPECT_EQ(out.rows, (table{{"2"}}));
}

// UPDATE computes texts from the row as it computes numbers; a symbol is
// kept as its code, so a text joined from one is refused rather than stored
// wrong, and the client refuses a text computed for a symbol column before
// anything reaches a node.
TEST(query_answers, update_joins_texts_and_refuses_what_needs_symbols)
{
    connected_cluster c{3};
    execute(c, "CREATE TABLE u ($timestamp TIMESTAMP, s STRING, sym SYMBOL(names), n INT64) SHARD_SIZE = 1d");
    execute(c, "INSERT INTO u ($timestamp, s, sym, n) VALUES (2024-01-01T00:00:00, 'a', 'x', 1), "
               "(2024-01-01T01:00:00, NULL, 'y', 2), (2024-01-01T02:00:00, 'c', 'z', NULL)");
    execute(c, "UPDATE u SET s = s || '-' || n");
    const auto joined = run(c, "SELECT s, sym FROM u");
    ASSERT_EQ(joined.code, yvo_e_ok);
    EXPECT_EQ(joined.rows, (table{{"a-1", "x"}, {"NULL", "y"}, {"NULL", "z"}}));
    for (const auto & [refused, code] : {std::pair{"UPDATE u SET s = sym || '!'", yvo_e_not_implemented},
                                         std::pair{"UPDATE u SET sym = s || '!'", yvo_e_invalid_query}}) {
        EXPECT_EQ(run(c, refused).code, code) << refused;
        EXPECT_EQ(run(c, "SELECT s, sym FROM u").rows, joined.rows) << refused;
    }
}

TEST(query_answers, calendar_buckets)
{
    connected_cluster c{3};
    execute(c, "CREATE TABLE m ($timestamp TIMESTAMP, x DOUBLE) SHARD_SIZE = 1d");
    execute(
        c, "INSERT INTO m ($timestamp, x) VALUES (1970-01-15, 1), (1970-02-15, 2), (1970-12-31T23:00:00, 3), "
           "(1973-06-01, 4)");
    const auto months =
        run(c, "SELECT $timestamp, sum(x) FROM m IN RANGE(1970-01-01, 1971-01-01) GROUP BY 1mon");
    ASSERT_EQ(months.code, yvo_e_ok);
    ASSERT_EQ(months.rows.size(), 12u);
    EXPECT_EQ(months.rows[0], (std::vector<std::string>{"0.0", "1"}));
    EXPECT_EQ(months.rows[1], (std::vector<std::string>{"2678400.0", "2"}));
    EXPECT_EQ(months.rows[11], (std::vector<std::string>{"28857600.0", "3"}));

    // 1973 starts on 1 January, not 3 x 365 days after 1970.
    const auto years =
        run(c, "SELECT $timestamp, sum(x) FROM m IN RANGE(1970-01-01, 1974-01-01) GROUP BY 1y");
    ASSERT_EQ(years.code, yvo_e_ok);
    ASSERT_EQ(years.rows.size(), 4u);
    EXPECT_EQ(years.rows[0], (std::vector<std::string>{"0.0", "6"}));
    EXPECT_EQ(years.rows[3], (std::vector<std::string>{"94694400.0", "4"}));
}

} // namespace YVO_FILE_ID
