// GROUP BY and aggregations over several tables, end to end against three
// test nodes, read as one table holding the rows of all of them: a symbol
// column's codes are each table's own, so they are read through that table's
// symbol table before the tables' groups and aggregates meet; a STRING key
// beside a SYMBOL key groups their texts together, keys of types whose
// values cannot be equal are refused before anything is sent, and a table
// that lacks a key column gives its rows to the one NULL group, beside the
// NULL keys of the others. Expected rows are written out from the rows
// inserted; the rows of an answer are compared as a set, as no ORDER BY is
// given.

#include "statement_cases.hpp"

#include <gtest/gtest.h>

#include <string>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

// r6_a and r6_b number their colours in symbol tables of their own (red is
// code 0 in r6_a, code 1 in r6_b); r6_c holds them as strings. Before, the
// merged groups and aggregates read every code through r6_a's symbol
// table: the sums below came out blue 22 and red 11, last(c) read r6_b's
// red as blue, and an aggregate beside r6_c's strings failed with
// 0xF3000002.
TEST(several_table_groups, symbol_codes_are_read_through_each_tables_own_symbols)
{
    connected_cluster c{3};
    run_setup(c,
              {
                  "CREATE TABLE r6_a ($timestamp TIMESTAMP, c SYMBOL(r6_a_names), n INT64) SHARD_SIZE = 1d",
                  "CREATE TABLE r6_b ($timestamp TIMESTAMP, c SYMBOL(r6_b_names), n INT64) SHARD_SIZE = 1d",
                  "CREATE TABLE r6_c ($timestamp TIMESTAMP, c STRING, n INT64) SHARD_SIZE = 1d",
                  "INSERT INTO r6_a ($timestamp, c, n) VALUES (2024-01-01T00:00:00, 'red', 1), "
                  "(2024-01-01T00:00:01, 'blue', 2)",
                  "INSERT INTO r6_b ($timestamp, c, n) VALUES (2024-01-01T00:00:02, 'blue', 10), "
                  "(2024-01-01T00:00:03, 'red', 20), (2024-01-01T00:00:04, 'green', 30)",
                  "INSERT INTO r6_c ($timestamp, c, n) VALUES (2024-01-01T00:00:05, 'green', 100), "
                  "(2024-01-01T00:00:06, 'red', 200)",
              });
    const std::string day = "1704067200.000000000";
    expect_rows(
        c,
        {
            {"SELECT c, sum(n) FROM r6_a, r6_b GROUP BY c", {{"blue", "12"}, {"red", "21"}, {"green", "30"}}},
            {"SELECT $timestamp, c, sum(n) FROM r6_a, r6_b GROUP BY c, 1d",
             {{day, "blue", "12"}, {day, "red", "21"}, {day, "green", "30"}}},
            {"SELECT c, n, count(n) FROM r6_a, r6_b GROUP BY c, n",
             {{"red", "1", "1"},
              {"blue", "2", "1"},
              {"blue", "10", "1"},
              {"red", "20", "1"},
              {"green", "30", "1"}}},
            {"SELECT c, first(n), last(n), count(n) FROM r6_a, r6_b, r6_c GROUP BY c",
             {{"red", "1", "200", "3"}, {"blue", "2", "10", "2"}, {"green", "30", "100", "2"}}},
            {"SELECT c, sum(n) FROM r6_a, r6_b WHERE c = 'red' GROUP BY c", {{"red", "21"}}},
            {"SELECT c, sum(n) FROM r6_a, r6_b GROUP BY c HAVING sum(n) > 15",
             {{"red", "21"}, {"green", "30"}}},
            {"SELECT last(c), first(c), count(c) FROM r6_a, r6_b", {{"green", "red", "5"}}},
            {"SELECT last(c), distinct_count(c) FROM r6_a, r6_c", {{"red", "3"}}},
            // Codes 0, 1 and 2 of two tables, two texts.
            {"SELECT distinct_count(c) FROM r6_a, r6_b WHERE c != 'red'", {{"2"}}},
            // Each table alone, and kept apart by $table, reads its own codes as before.
            {"SELECT $table, c, sum(n) FROM r6_a, r6_b GROUP BY $table, c",
             {{"r6_a", "red", "1"},
              {"r6_a", "blue", "2"},
              {"r6_b", "blue", "10"},
              {"r6_b", "red", "20"},
              {"r6_b", "green", "30"}}},
            {"SELECT c, sum(n) FROM r6_b GROUP BY c", {{"blue", "10"}, {"red", "20"}, {"green", "30"}}},
        },
        true);
}

// A key of one name is STRING in r2_a, SYMBOL in r2_b, INT64 in r2_c,
// DOUBLE in r2_d and BLOB in r2_e. Before, every pair failed with 0xE3000002
// "A local internal error occurred.", but SYMBOL beside INT64, which took
// the codes for numbers. A BLOB key meets a STRING or SYMBOL key by its
// bytes, as the texts do.
TEST(several_table_groups, keys_of_two_types_group_their_texts_together_or_are_refused)
{
    connected_cluster c{3};
    run_setup(c, {
                     "CREATE TABLE r2_a ($timestamp TIMESTAMP, k STRING, v INT64) SHARD_SIZE = 1d",
                     "CREATE TABLE r2_b ($timestamp TIMESTAMP, k SYMBOL(r2_names), v INT64) SHARD_SIZE = 1d",
                     "CREATE TABLE r2_c ($timestamp TIMESTAMP, k INT64, v INT64) SHARD_SIZE = 1d",
                     "CREATE TABLE r2_d ($timestamp TIMESTAMP, k DOUBLE, v INT64) SHARD_SIZE = 1d",
                     "CREATE TABLE r2_e ($timestamp TIMESTAMP, k BLOB, v INT64) SHARD_SIZE = 1d",
                     "INSERT INTO r2_a ($timestamp, k, v) VALUES (2024-01-01T00:00:00, 'a', 1), "
                     "(2024-01-01T00:00:01, 'b', 2)",
                     "INSERT INTO r2_b ($timestamp, k, v) VALUES (2024-01-01T00:00:00, 'b', 10), "
                     "(2024-01-01T00:00:01, 'c', 20)",
                     "INSERT INTO r2_c ($timestamp, k, v) VALUES (2024-01-01T00:00:00, 1, 100)",
                     "INSERT INTO r2_d ($timestamp, k, v) VALUES (2024-01-01T00:00:00, 1.5, 1000)",
                     "INSERT INTO r2_e ($timestamp, k, v) VALUES (2024-01-01T00:00:00, 'b', 300), "
                     "(2024-01-01T00:00:01, 'd', 400)",
                 });
    expect_rows(
        c,
        {
            {"SELECT k, count(v) FROM r2_a, r2_b GROUP BY k", {{"a", "1"}, {"b", "2"}, {"c", "1"}}},
            {"SELECT k, sum(v * 2) FROM r2_a, r2_b GROUP BY k", {{"a", "2"}, {"b", "24"}, {"c", "40"}}},
            {"SELECT k, sum(v) FROM r2_a, r2_e GROUP BY k", {{"a", "1"}, {"b", "302"}, {"d", "400"}}},
            {"SELECT k, count(v) FROM r2_b, r2_e GROUP BY k", {{"b", "2"}, {"c", "1"}, {"d", "1"}}},
            {"SELECT $table, k, count(v) FROM r2_a, r2_c GROUP BY $table, k",
             {{"r2_a", "a", "1"}, {"r2_a", "b", "1"}, {"r2_c", "1", "1"}}},
        },
        true);

    const struct
    {
        const char * text;
        const char * message;
    } refused[] = {
        {"SELECT k, count(v) FROM r2_a, r2_c GROUP BY k",
         "GROUP BY column 'k' is STRING in table 'r2_a' and INT64 in table 'r2_c'"},
        {"SELECT k, count(v) FROM r2_a, r2_d GROUP BY k",
         "GROUP BY column 'k' is STRING in table 'r2_a' and DOUBLE in table 'r2_d'"},
        {"SELECT k, count(v) FROM r2_b, r2_c GROUP BY k",
         "GROUP BY column 'k' is SYMBOL in table 'r2_b' and INT64 in table 'r2_c'"},
        {"SELECT k, count(v) FROM r2_c, r2_d GROUP BY k",
         "GROUP BY column 'k' is INT64 in table 'r2_c' and DOUBLE in table 'r2_d'"},
        {"SELECT k, count(v) FROM r2_c, r2_e GROUP BY k",
         "GROUP BY column 'k' is INT64 in table 'r2_c' and BLOB in table 'r2_e'"},
        {"SELECT k, sum(v * 2) FROM r2_a, r2_c GROUP BY k",
         "GROUP BY column 'k' is STRING in table 'r2_a' and INT64 in table 'r2_c'"},
        {"SELECT $timestamp, k, count(v) FROM r2_a, r2_b, r2_c GROUP BY k, 1d",
         "GROUP BY column 'k' is STRING in table 'r2_a' and INT64 in table 'r2_c'"},
    };
    for (const auto & item : refused) {
        const query_table answer =
            expect_refused_before_sending(c, item.text, yvo_e_incompatible_type, item.message);
        EXPECT_NE(answer.message.find("add $table to the GROUP BY"), std::string::npos) << answer.message;
    }
}

// r1_b has no column k; r1_a has a row whose k is NULL. Before, the
// statements below gave two NULL groups, [NULL, 0, 1] and [NULL, 1, 0], on
// the nodes' merge and on the client's alike.
TEST(several_table_groups, a_missing_key_column_and_null_keys_are_one_null_group)
{
    connected_cluster c{3};
    run_setup(c,
              {
                  "CREATE TABLE r1_a ($timestamp TIMESTAMP, k STRING, v INT64) SHARD_SIZE = 1d",
                  "CREATE TABLE r1_b ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d",
                  "CREATE TABLE r1_d ($timestamp TIMESTAMP, k STRING, j INT64, v INT64) SHARD_SIZE = 1d",
                  "INSERT INTO r1_a ($timestamp, k, v) VALUES (2024-01-01T00:00:00, NULL, 1), "
                  "(2024-01-01T00:00:01, 'a', 2)",
                  "INSERT INTO r1_b ($timestamp, x) VALUES (2024-01-01T00:00:00, 5)",
                  "INSERT INTO r1_d ($timestamp, k, j, v) VALUES (2024-01-01T00:00:00, NULL, NULL, 1), "
                  "(2024-01-01T00:00:01, 'a', 2, 2), (2024-01-01T00:00:02, 'a', NULL, 3)",
                  "CREATE TABLE r0_s ($timestamp TIMESTAMP, k SYMBOL(r0_s_names), w INT64) SHARD_SIZE = 1d",
                  "INSERT INTO r0_s ($timestamp, k, w) VALUES (2024-01-01T00:00:00, NULL, 7), "
                  "(2024-01-01T00:00:01, 'a', 8)",
              });
    const std::string day = "1704067200.000000000";
    expect_rows(c,
                {
                    {"SELECT k, count(v), count(x) FROM r1_a, r1_b GROUP BY k",
                     {{"<null>", "1", "1"}, {"a", "1", "0"}}},
                    {"SELECT k, count(v), count(x) FROM r1_b, r1_a GROUP BY k",
                     {{"<null>", "1", "1"}, {"a", "1", "0"}}},
                    {"SELECT $timestamp, k, count(v), count(x) FROM r1_a, r1_b GROUP BY k, 1d",
                     {{day, "<null>", "1", "1"}, {day, "a", "1", "0"}}},
                    // Grouped on the client, for a computed argument.
                    {"SELECT k, count(v * 1), count(x * 1) FROM r1_a, r1_b GROUP BY k",
                     {{"<null>", "1", "1"}, {"a", "1", "0"}}},
                    // r1_a lacks j: its rows are NULL there, as r1_d's NULL j.
                    {"SELECT k, j, sum(v) FROM r1_d, r1_a GROUP BY k, j",
                     {{"<null>", "<null>", "2"}, {"a", "2", "2"}, {"a", "<null>", "5"}}},
                    {"SELECT k, j, sum(v * 1) FROM r1_d, r1_a GROUP BY k, j",
                     {{"<null>", "<null>", "2"}, {"a", "2", "2"}, {"a", "<null>", "5"}}},
                    {"SELECT k, j, count(v), count(x) FROM r1_d, r1_b GROUP BY k, j",
                     {{"<null>", "<null>", "1", "1"}, {"a", "2", "1", "0"}, {"a", "<null>", "1", "0"}}},
                    // r0_s gives its symbol keys alone, every one NULL under the
                    // WHERE: no code to read.
                    {"SELECT k, sum(v) FROM r0_s, r1_a WHERE k IS NULL GROUP BY k", {{"<null>", "1"}}},
                    {"SELECT k, sum(v) FROM r0_s, r1_a GROUP BY k", {{"<null>", "1"}, {"a", "2"}}},
                },
                true);
}

// Every comparison of this system reads -0.0 as 0.0, and so does a group
// key: the rows of both zeros are one group, shown as 0, on a node's groups
// and on the client's alike, alone and beside other keys, one table or
// several. Before, a node kept the two groups apart by their bits and the
// client's reply map took them as one key: `GROUP BY kd` counted 2 of the 3
// zero rows, and grouping on the client gave two rows, 0 and -0.
TEST(several_table_groups, negative_zero_keys_are_the_group_of_zero)
{
    connected_cluster c{3};
    run_setup(c, {
                     "CREATE TABLE z_a ($timestamp TIMESTAMP, kd DOUBLE, k STRING, v INT64) SHARD_SIZE = 6h",
                     "CREATE TABLE z_b ($timestamp TIMESTAMP, kd DOUBLE, v INT64) SHARD_SIZE = 1d",
                     "INSERT INTO z_a ($timestamp, kd, k, v) VALUES (2024-01-01T00:00:00, 0.0, 'a', 1), "
                     "(2024-01-01T01:00:00, -0.0, 'a', 2), (2024-01-01T07:00:00, -0.0, 'a', 4), "
                     "(2024-01-01T08:00:00, 1.5, 'b', 8)",
                     "INSERT INTO z_b ($timestamp, kd, v) VALUES (2024-01-01T00:00:00, -0.0, 16), "
                     "(2024-01-01T02:00:00, 0.0, 32)",
                 });
    const std::string day = "1704067200.000000000";
    expect_rows(
        c,
        {
            {"SELECT kd, count(v), sum(v) FROM z_a GROUP BY kd", {{"0", "3", "7"}, {"1.5", "1", "8"}}},
            {"SELECT kd, count(v), sum(v) FROM z_a WHERE kd <= 0 GROUP BY kd", {{"0", "3", "7"}}},
            {"SELECT $timestamp, kd, count(v) FROM z_a GROUP BY kd, 1d",
             {{day, "0", "3"}, {day, "1.5", "1"}}},
            {"SELECT kd, k, count(v), sum(v) FROM z_a GROUP BY kd, k",
             {{"0", "a", "3", "7"}, {"1.5", "b", "1", "8"}}},
            // Grouped on the client, for a computed argument.
            {"SELECT kd, sum(v * 1) FROM z_a GROUP BY kd", {{"0", "7"}, {"1.5", "8"}}},
            {"SELECT kd, k, sum(v * 1) FROM z_a GROUP BY kd, k", {{"0", "a", "7"}, {"1.5", "b", "8"}}},
            {"SELECT kd, count(v), sum(v) FROM z_a, z_b GROUP BY kd", {{"0", "5", "55"}, {"1.5", "1", "8"}}},
            {"SELECT kd, sum(v * 1) FROM z_a, z_b GROUP BY kd", {{"0", "55"}, {"1.5", "8"}}},
            {"SELECT $table, kd, count(v) FROM z_a, z_b GROUP BY $table, kd",
             {{"z_a", "0", "3"}, {"z_a", "1.5", "1"}, {"z_b", "0", "2"}}},
        },
        true);
}

// An aggregate over several tables of a column whose types differ. Before,
// every aggregation but count failed with 0xF3000002 where the kinds could
// not meet (sum, min, avg of INT64 beside DOUBLE too), after the nodes had
// been asked. Texts of either kind meet; count counts any kind; GROUP BY
// $table keeps each table's value its own.
TEST(several_table_groups, aggregates_of_a_column_of_two_types_meet_by_text_or_are_refused)
{
    connected_cluster c{3};
    run_setup(c, {
                     "CREATE TABLE m_s ($timestamp TIMESTAMP, k STRING, v INT64) SHARD_SIZE = 1d",
                     "CREATE TABLE m_y ($timestamp TIMESTAMP, k SYMBOL(m_names), v INT64) SHARD_SIZE = 1d",
                     "CREATE TABLE m_i ($timestamp TIMESTAMP, k INT64, v INT64) SHARD_SIZE = 1d",
                     "CREATE TABLE m_d ($timestamp TIMESTAMP, k DOUBLE, v INT64) SHARD_SIZE = 1d",
                     "CREATE TABLE m_b ($timestamp TIMESTAMP, k BLOB, v INT64) SHARD_SIZE = 1d",
                     "INSERT INTO m_s ($timestamp, k, v) VALUES (2024-01-01T00:00:00, 'a', 1), "
                     "(2024-01-01T00:00:04, 'c', 1)",
                     "INSERT INTO m_y ($timestamp, k, v) VALUES (2024-01-01T00:00:01, 'b', 2)",
                     "INSERT INTO m_i ($timestamp, k, v) VALUES (2024-01-01T00:00:02, 3, 3)",
                     "INSERT INTO m_d ($timestamp, k, v) VALUES (2024-01-01T00:00:03, 4.5, 4)",
                     "INSERT INTO m_b ($timestamp, k, v) VALUES (2024-01-01T00:00:05, 'e', 5)",
                 });
    expect_rows(
        c,
        {
            {"SELECT last(k), first(k), distinct_count(k), count(k) FROM m_s, m_y", {{"c", "a", "3", "3"}}},
            {"SELECT last(k), first(k), distinct_count(k), count(k) FROM m_y, m_b", {{"e", "b", "2", "2"}}},
            {"SELECT count(k), count(v) FROM m_s, m_i, m_d", {{"4", "4"}}},
            {"SELECT $table, last(k) FROM m_s, m_i GROUP BY $table", {{"m_s", "c"}, {"m_i", "3"}}},
        },
        true);
    const struct
    {
        const char * text;
        const char * message;
    } refused[] = {
        {"SELECT last(k) FROM m_s, m_i",
         "Column 'k' is INT64 in table 'm_i' and STRING in table 'm_s', and last(k)"},
        {"SELECT first(k), count(v) FROM m_y, m_i",
         "Column 'k' is INT64 in table 'm_i' and SYMBOL in table 'm_y', and first(k)"},
        {"SELECT sum(k) FROM m_i, m_d",
         "Column 'k' is DOUBLE in table 'm_d' and INT64 in table 'm_i', and sum(k)"},
        {"SELECT $timestamp, max(k) FROM m_i, m_d GROUP BY 1d",
         "Column 'k' is DOUBLE in table 'm_d' and INT64 in table 'm_i', and max(k)"},
        {"SELECT distinct_count(k) FROM m_s, m_d",
         "Column 'k' is DOUBLE in table 'm_d' and STRING in table 'm_s', and distinct_count(k)"},
        {"SELECT last(k) FROM m_b, m_i",
         "Column 'k' is BLOB in table 'm_b' and INT64 in table 'm_i', and last(k)"},
    };
    for (const auto & item : refused) {
        const query_table answer =
            expect_refused_before_sending(c, item.text, yvo_e_incompatible_type, item.message);
        EXPECT_NE(answer.message.find("add $table to the GROUP BY"), std::string::npos) << answer.message;
    }
}

// A select list that reads a table's key columns alone, grouped by a
// duration wider than its shards: the NULL key's group of one bucket is in
// two shards, whose values of the plain column kd are each NULL. Before,
// the two NULLs merged as two values that differ: 0xE3000002 for q_b alone,
// 0xF3000002 beside q_a.
TEST(several_table_groups, the_null_key_of_a_bucket_over_several_shards_is_one_group)
{
    connected_cluster c{3};
    run_setup(c, {
                     "CREATE TABLE q_a ($timestamp TIMESTAMP, kd DOUBLE, n INT64) SHARD_SIZE = 1h",
                     "CREATE TABLE q_b ($timestamp TIMESTAMP, kd DOUBLE, f DOUBLE) SHARD_SIZE = 6h",
                     "INSERT INTO q_a ($timestamp, kd, n) VALUES (2024-01-01T00:00:00, 1.0, 1), "
                     "(2024-01-01T07:00:00, NULL, 2), (2024-01-02T07:00:00, 2.0, 4)",
                     "INSERT INTO q_b ($timestamp, kd, f) VALUES (2024-01-01T03:00:00, 1.0, 1), "
                     "(2024-01-01T05:00:00, NULL, 1), (2024-01-01T11:00:00, NULL, 1), "
                     "(2024-01-01T17:00:00, NULL, 1), (2024-01-01T19:00:00, NULL, NULL), "
                     "(2024-01-02T01:00:00, NULL, 2.0)",
                 });
    const std::string day = "1704067200.000000000";
    const std::string next = "1704153600.000000000";
    expect_rows(c,
                {
                    {"SELECT $timestamp, kd FROM q_b GROUP BY 1d, kd",
                     {{day, "1"}, {day, "<null>"}, {next, "<null>"}}},
                    {"SELECT $timestamp, kd FROM q_b GROUP BY 1month, kd", {{day, "1"}, {day, "<null>"}}},
                    {"SELECT kd FROM q_b GROUP BY kd", {{"1"}, {"<null>"}}},
                    {"SELECT $timestamp, kd, max(n) FROM q_a, q_b GROUP BY 1d, kd",
                     {{day, "1", "1"}, {day, "<null>", "2"}, {next, "<null>", "<null>"}, {next, "2", "4"}}},
                    {"SELECT $timestamp, kd, max(n) FROM q_a, q_b WHERE n IS NULL GROUP BY 1d, kd",
                     {{day, "1", "<null>"}, {day, "<null>", "<null>"}, {next, "<null>", "<null>"}}},
                },
                true);
}

} // namespace YVO_FILE_ID
