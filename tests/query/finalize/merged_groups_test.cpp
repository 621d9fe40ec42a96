// Groups that meet in one result, end to end against three loopback test
// nodes: the groups of several tables of different columns join by key (and
// bucket), a table without a column giving that column's aggregate nothing;
// an aggregation beside a sub-select reads only its own tables; a PIVOT
// grouped by a key column keeps a row per group. Each expected table is
// worked out by hand from the few rows below (DuckDB's answers over the same
// rows, with UNION ALL BY NAME for several tables and FILTER for a pivot).

#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/runner/query_entry.hpp"
#include "support/cell_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;

// Every row lies on 2024-01-01 (1704067200) unless it says otherwise.
constexpr std::string_view rows_of_the_tables[] = {
    "CREATE TABLE md1 ($timestamp TIMESTAMP, k STRING, x INT64) SHARD_SIZE = 1d",
    "INSERT INTO md1 ($timestamp, k, x) VALUES (2024-01-01T00:10:00, 'a', 1), (2024-01-01T00:20:00, 'b', 2), "
    "(2024-01-01T00:30:00, 'c', 4)",
    "CREATE TABLE md2 ($timestamp TIMESTAMP, k STRING, y INT64) SHARD_SIZE = 1d",
    "INSERT INTO md2 ($timestamp, k, y) VALUES (2024-01-01T00:15:00, 'b', 20), (2024-01-01T01:25:00, 'd', "
    "40)",
    "CREATE TABLE md3 ($timestamp TIMESTAMP, k STRING, x INT64, z DOUBLE) SHARD_SIZE = 1h",
    "INSERT INTO md3 ($timestamp, k, x, z) VALUES (2024-01-01T00:40:00, 'red', 1, 0.5), "
    "(2024-01-01T02:40:00, 'a', 8, 1.5), (2024-01-01T02:50:00, 'red', 16, 2.5)",
    // md4's one row lies a month later.
    "CREATE TABLE md4 ($timestamp TIMESTAMP, k STRING, w INT64) SHARD_SIZE = 1d",
    "INSERT INTO md4 ($timestamp, k, w) VALUES (2024-02-01T00:15:00, 'b', 20)",
    // rb shares v with ra; its second row lies outside the sub-selects' day.
    "CREATE TABLE ra ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1d",
    "INSERT INTO ra ($timestamp, v) VALUES (2024-01-01T01:00:00, 1), (2024-01-01T02:00:00, 2)",
    "CREATE TABLE rb ($timestamp TIMESTAMP, v INT64, n INT64) SHARD_SIZE = 1d",
    "INSERT INTO rb ($timestamp, v, n) VALUES (2024-01-01T03:00:00, 100, 5), (2024-01-05T03:00:00, 1000, 6)",
    // Two rows of 01:40 with different keys and pivot values; c has only a
    // NULL v.
    "CREATE TABLE pv ($timestamp TIMESTAMP, g INT64, k STRING, v DOUBLE) SHARD_SIZE = 1d",
    "INSERT INTO pv ($timestamp, g, k, v) VALUES (2024-01-01T00:10:00, 1, 'a', 1.5), (2024-01-01T00:20:00, "
    "1, 'b', 3), "
    "(2024-01-01T00:30:00, 2, 'a', 10), (2024-01-01T01:10:00, 1, 'a', 10), (2024-01-01T01:40:00, 2, 'b', 9), "
    "(2024-01-01T01:40:00, 3, 'a', 7), (2024-01-01T02:10:00, 3, 'c', NULL)",
    "CREATE TABLE pw ($timestamp TIMESTAMP, g INT64, k STRING, w DOUBLE) SHARD_SIZE = 1d",
    "INSERT INTO pw ($timestamp, g, k, w) VALUES (2024-01-01T00:10:00, 1, 'a', 100), (2024-01-01T00:50:00, "
    "4, 'b', 200)",
    // Two keys, one of them NULL in a row.
    "CREATE TABLE ps ($timestamp TIMESTAMP, s STRING, h STRING, k INT64, v INT64) SHARD_SIZE = 1d",
    "INSERT INTO ps ($timestamp, s, h, k, v) VALUES (2024-01-01T00:10:00, 'x', 'p', 1, 5), "
    "(2024-01-01T00:10:00, 'y', 'p', 2, 6), (2024-01-01T00:10:00, 'x', 'q', 2, 7), (2024-01-01T00:20:00, "
    "NULL, 'q', 1, 8)",
};

constexpr const char * h0 = "1704067200.000000000";
constexpr const char * h1 = "1704070800.000000000";
constexpr const char * h2 = "1704074400.000000000";
constexpr const char * null = "<null>";

struct answer
{
    yvo_error_t code = yvo_e_ok;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
};

class grouped_cluster
{
  public:
    grouped_cluster()
    {
        for (const std::string_view statement : rows_of_the_tables) {
            const answer made = run(statement);
            EXPECT_EQ(made.code, yvo_e_ok) << statement;
        }
    }

    answer run(std::string_view text)
    {
        answer out;
        yvo_query_result_t * result = nullptr;
        out.code = query::parse_and_run_query(*handle_, slice{text}, &result);
        if (result == nullptr) return out;
        for (std::size_t c = 0; c < result->column_count; ++c)
            out.names.emplace_back(result->column_names[c].data, result->column_names[c].length);
        for (std::size_t r = 0; r < result->row_count; ++r) {
            auto & row = out.rows.emplace_back();
            for (std::size_t c = 0; c < result->column_count; ++c)
                row.push_back(test_cells::cell_text(result->rows[r][c]));
        }
        handle_->objects().release(result);
        return out;
    }

  private:
    test_node::cluster nodes_{{.nodes = 3}};
    test_node::connected_handle handle_{nodes_};
};

struct expected_answer
{
    std::string statement;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
};

void check(grouped_cluster & cluster, const std::vector<expected_answer> & cases)
{
    for (const expected_answer & expected : cases) {
        SCOPED_TRACE(expected.statement);
        const answer got = cluster.run(expected.statement);
        ASSERT_EQ(got.code, yvo_e_ok);
        EXPECT_EQ(got.names, expected.names);
        EXPECT_EQ(got.rows, expected.rows);
    }
}

// md1 has no y, md2 no x: a key of one table alone has NULL for the other's
// sums and 0 for its counts, never the value of another key.
TEST(merged_groups, the_groups_of_tables_of_different_columns_join_by_key)
{
    grouped_cluster cluster;
    check(cluster, {
                       {"SELECT k, sum(x), sum(y) FROM md1, md2 GROUP BY k",
                        {"k", "sum(x)", "sum(y)"},
                        {{"a", "1", null}, {"b", "2", "20"}, {"c", "4", null}, {"d", null, "40"}}},
                       {"SELECT k, count(x), count(y) FROM md1, md2 GROUP BY k",
                        {"k", "count(x)", "count(y)"},
                        {{"a", "1", "0"}, {"b", "1", "1"}, {"c", "1", "0"}, {"d", "0", "1"}}},
                       // Computed arguments are grouped on the client: the same join.
                       {"SELECT k, sum(x * 2), sum(y + 0) FROM md1, md2 GROUP BY k",
                        {"k", "sum(x * 2)", "sum(y + 0)"},
                        {{"a", "2", null}, {"b", "4", "20"}, {"c", "8", null}, {"d", null, "40"}}},
                       // GROUP BY $table keeps each table's groups apart.
                       {"SELECT $table, k, sum(x), sum(y) FROM md1, md2 GROUP BY $table, k",
                        {"$table", "k", "sum(x)", "sum(y)"},
                        {{"md1", "a", "1", null},
                         {"md1", "b", "2", null},
                         {"md1", "c", "4", null},
                         {"md2", "b", null, "20"},
                         {"md2", "d", null, "40"}}},
                   });
}

TEST(merged_groups, buckets_and_keys_of_three_tables_join_by_both)
{
    grouped_cluster cluster;
    check(cluster,
          {
              {"SELECT $timestamp, k, count(x), sum(x), sum(y), max(z) FROM md1, md2, md3 GROUP BY 1h, k",
               {"$timestamp", "k", "count(x)", "sum(x)", "sum(y)", "max(z)"},
               {{h0, "a", "1", "1", null, null},
                {h0, "b", "1", "2", "20", null},
                {h0, "c", "1", "4", null, null},
                {h0, "red", "1", "1", null, "0.5"},
                {h1, "d", "0", null, "40", null},
                {h2, "a", "1", "8", null, "1.5"},
                {h2, "red", "1", "16", null, "2.5"}}},
          });
}

// md4 has no row on the day: its count is 0 and its sum NULL in every group
// of the others, as a table without the column would give.
TEST(merged_groups, a_table_without_rows_in_the_range_counts_none_in_every_group)
{
    grouped_cluster cluster;
    check(cluster,
          {
              {"SELECT count(x), count(w), sum(w) FROM md1, md4 IN RANGE(2024-01-01, +1d)",
               {"count(x)", "count(w)", "sum(w)"},
               {{"3", "0", null}}},
              {"SELECT k, count(x), count(w), sum(w) FROM md1, md4 IN RANGE(2024-01-01, +1d) GROUP BY k",
               {"k", "count(x)", "count(w)", "sum(w)"},
               {{"a", "1", "0", null}, {"b", "1", "0", null}, {"c", "1", "0", null}}},
              {"SELECT $timestamp, count(x), count(w) FROM md1, md4 IN RANGE(2024-01-01, +2h) GROUP BY 1h",
               {"$timestamp", "count(x)", "count(w)"},
               {{h0, "3", "0"}, {h1, "0", "0"}}},
          });
}

TEST(merged_groups, having_order_by_and_limit_read_the_joined_groups)
{
    grouped_cluster cluster;
    check(
        cluster,
        {
            {"SELECT k, sum(x), sum(y) FROM md1, md2 GROUP BY k HAVING sum(y) > 30",
             {"k", "sum(x)", "sum(y)"},
             {{"d", null, "40"}}},
            {"SELECT k, sum(x), sum(y) FROM md1, md2, md3 GROUP BY k HAVING sum(x) > 3 ORDER BY sum(x) DESC",
             {"k", "sum(x)", "sum(y)"},
             {{"red", "17", null}, {"a", "9", null}, {"c", "4", null}}},
            {"SELECT $timestamp, k, sum(x), sum(y) FROM md1, md2, md3 GROUP BY 1h, k ORDER BY sum(x) DESC "
             "LIMIT 3",
             {"$timestamp", "k", "sum(x)", "sum(y)"},
             {{h2, "red", "16", null}, {h2, "a", "8", null}, {h0, "c", "4", null}}},
            {"SELECT $timestamp, k, sum(x), sum(y) FROM md1, md2, md3 GROUP BY 1h, k LIMIT 2",
             {"$timestamp", "k", "sum(x)", "sum(y)"},
             {{h0, "a", "1", null}, {h0, "b", "2", "20"}}},
        });
}

// rb has a v too, and a row outside the sub-select's day: neither reaches
// the outer aggregation, its buckets or its count of tables.
TEST(merged_groups, an_aggregation_beside_a_sub_select_reads_only_its_own_tables)
{
    grouped_cluster cluster;
    const std::string sub = "(SELECT count(n) FROM rb IN RANGE(2024-01-01, +1d))";
    check(
        cluster,
        {
            {"SELECT count(v), sum(v), " + sub + " FROM ra", {"count(v)", "sum(v)", sub}, {{"2", "3", "1"}}},
            {"SELECT $timestamp, count(v), " + sub + " FROM ra GROUP BY 1h",
             {"$timestamp", "count(v)", sub},
             {{h1, "1", "1"}, {h2, "1", "1"}}},
            {"SELECT $timestamp, v, (SELECT sum(v) FROM rb IN RANGE(ra.$timestamp, +1d)) FROM ra",
             {"$timestamp", "v", "(SELECT sum(v) FROM rb IN RANGE(ra.$timestamp, +1d))"},
             {{h1, "1", "100"}, {h2, "2", "100"}}},
            // One table: nothing refuses it as an aggregation over several.
            {"SELECT adjacent_count(v), " + sub + " FROM ra", {"adjacent_count(v)", sub}, {{"1", "1"}}},
        });
}

// The pivot spreads the aggregations of each value over columns; the key g
// stays a column of its own, a row per group and bucket.
TEST(merged_groups, a_pivot_grouped_by_a_key_keeps_a_row_per_group)
{
    grouped_cluster cluster;
    check(cluster,
          {
              {"SELECT g, k, sum(v) FROM pv GROUP BY g PIVOT ON k",
               {"g", "sum(a.v)", "sum(b.v)", "sum(c.v)"},
               {{"1", "11.5", "3", null}, {"2", "10", "9", null}, {"3", "7", null, null}}},
              {"SELECT $timestamp, g, k, sum(v), count(v) FROM pv GROUP BY 1h, g PIVOT ON k",
               {"$timestamp", "g", "sum(a.v)", "count(a.v)", "sum(b.v)", "count(b.v)", "sum(c.v)",
                "count(c.v)"},
               {{h0, "1", "1.5", "1", "3", "1", null, "0"},
                {h0, "2", "10", "1", null, "0", null, "0"},
                {h1, "1", "10", "1", null, "0", null, "0"},
                {h1, "2", null, "0", "9", "1", null, "0"},
                {h1, "3", "7", "1", null, "0", null, "0"},
                {h2, "3", null, "0", null, "0", null, "0"}}},
              // Grouped by buckets alone, as before: a row per bucket.
              {"SELECT $timestamp, k, sum(v) FROM pv GROUP BY 1h PIVOT ON k",
               {"$timestamp", "sum(a.v)", "sum(b.v)", "sum(c.v)"},
               {{h0, "11.5", "3", null}, {h1, "17", "9", null}, {h2, null, null, null}}},
              {"SELECT g, k, sum(v * 2) FROM pv GROUP BY g PIVOT ON k HAVING g > 1",
               {"g", "sum((a.v*2))", "sum((b.v*2))", "sum((c.v*2))"},
               {{"2", "20", "18", null}, {"3", "14", null, null}}},
              {"SELECT g, k, sum(v) FROM pv GROUP BY g PIVOT ON k ORDER BY g DESC LIMIT 2",
               {"g", "sum(a.v)", "sum(b.v)", "sum(c.v)"},
               {{"3", "7", null, null}, {"2", "10", "9", null}}},
              // Two keys, one NULL: the NULL key is a group of its own.
              {"SELECT s, h, k, sum(v) FROM ps GROUP BY s, h PIVOT ON k",
               {"s", "h", "sum(1.v)", "sum(2.v)"},
               {{null, "q", "8", null}, {"x", "p", "5", null}, {"x", "q", null, "7"}, {"y", "p", null, "6"}}},
              // Two tables of different columns: pw has no v, pv no w.
              {"SELECT g, k, sum(v), sum(w) FROM pv, pw GROUP BY g PIVOT ON k",
               {"g", "sum(a.v)", "sum(a.w)", "sum(b.v)", "sum(b.w)", "sum(c.v)"},
               {{"1", "11.5", "100", "3", null, null},
                {"2", "10", null, "9", null, null},
                {"3", "7", null, null, null, null},
                {"4", null, null, null, "200", null}}},
          });
}

// covariance, correlation and slope pair their gathered rows by position
// and leave out the pairs with a NULL, those PIVOT's layout adds among them:
// each value's statistic is that of its own rows (one pair gives 0, NULL and
// NULL; no pair NULL). The timeline of pv: 00:10, 00:20, 00:30 in the first
// hour, 01:10, 01:40 in the second, 02:10 in the third; a has rows at 00:10,
// 00:30, 01:10 and 01:40, b at 00:20 and 01:40, c (a NULL) at 02:10. a's
// first hour holds 1.5 and 10 (a variance of 18.0625), its second 10 and 7
// (2.25); their correlation and slope with themselves are 1.
TEST(merged_groups, a_pivot_pairs_statistics_over_the_layout)
{
    grouped_cluster cluster;
    check(cluster, {
                       {"SELECT $timestamp, k, covariance(v, v), correlation(v, v), slope(v, v) FROM pv "
                        "GROUP BY 1h PIVOT ON k",
                        {"$timestamp", "covariance(a.v,a.v)", "correlation(a.v,a.v)", "slope(a.v,a.v)",
                         "covariance(b.v,b.v)", "correlation(b.v,b.v)", "slope(b.v,b.v)",
                         "covariance(c.v,c.v)", "correlation(c.v,c.v)", "slope(c.v,c.v)"},
                        {{h0, "18.0625", "1", "1", "0", null, null, null, null, null},
                         {h1, "2.25", "1", "1", "0", null, null, null, null, null},
                         {h2, null, null, null, null, null, null, null, null, null}}},
                       // One group: the own rows of each value, 1.5, 10, 10 and 7 for a (twice their
                       // variance, 12.046875, 24.09375 shown to six digits), 3 and 9 for b; c's one
                       // row has no value.
                       {"SELECT k, covariance(v, v * 2) FROM pv PIVOT ON k",
                        {"covariance(a.v,(a.v*2))", "covariance(b.v,(b.v*2))", "covariance(c.v,(c.v*2))"},
                        {{"24.0937", "18", null}}},
                   });
}

} // namespace YVO_FILE_ID
