// Constants in select items, end to end against three test nodes: an
// aggregation of a constant folds the constant once a row, so its answer is
// the row count's (count(1) counts the rows, sum(1) is their number, max(2.5)
// is 2.5 over any row) beside other items and per group alike; IF has the
// kind of its branches (an int64 beside a double gives doubles), whether its
// condition is a constant, varies, or has one row to decide; and a sub-select
// that selects something other than an aggregation of a column is refused
// with that item's text. Expected values are written out from the rows
// inserted.

#include "statement_cases.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

// c1: v 1, 2 and NULL, x 0.5, NULL and 2.5, s a, b, a; two rows on
// 2024-01-01, one on 2024-01-02. c2: v 7 on 2024-01-03.
struct constant_tables
{
    connected_cluster c{3};

    constant_tables()
    {
        for (const char * text : {
                 "CREATE TABLE c1 ($timestamp TIMESTAMP, v INT64, x DOUBLE, s STRING) SHARD_SIZE = 1d",
                 "INSERT INTO c1 ($timestamp, v, x, s) VALUES (2024-01-01T00:00:00, 1, 0.5, 'a'), "
                 "(2024-01-01T00:00:01, 2, NULL, 'b'), (2024-01-02T00:00:00, NULL, 2.5, 'a')",
                 "CREATE TABLE c2 ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1d",
                 "INSERT INTO c2 ($timestamp, v) VALUES (2024-01-03T00:00:00, 7)",
             }) {
            const query_table answer = run_query(c.handle, text);
            EXPECT_EQ(answer.code, yvo_e_ok) << text << ": " << answer.message;
        }
    }

    void expect(const std::vector<statement_case> & cases) { expect_rows(c, cases); }
};

// Before, each of these answered NULL for the aggregation of the constant
// (1 where it stood alone, reading no row).
TEST(constant_items, an_aggregation_of_a_constant_folds_it_once_a_row)
{
    constant_tables t;
    const std::string day_one = "1704067200.000000000";
    const std::string day_two = "1704153600.000000000";
    t.expect({
        {"SELECT count(1), count(v) FROM c1", {{"3", "2"}}},
        {"SELECT sum(1), count(v) FROM c1", {{"3", "2"}}},
        {"SELECT max(2.5), sum(v) FROM c1", {{"2.5", "3"}}},
        {"SELECT count(1), sum(1), max(2.5), min(3), avg(2), first(7), last(7), count(v) FROM c1",
         {{"3", "3", "2.5", "3", "2", "7", "7", "2"}}},
        {"SELECT sum(1 + 1), count('abc'), count(v) FROM c1", {{"6", "3", "2"}}},
        // NULL and the empty text are no value, counted as none.
        {"SELECT count(NULL), sum(NULL), count(''), count(v) FROM c1", {{"0", "<null>", "0", "2"}}},
        {"SELECT s, count(1), sum(2.5), max(7), count(v) FROM c1 GROUP BY s",
         {{"a", "2", "5", "7", "1"}, {"b", "1", "2.5", "7", "1"}}},
        {"SELECT $timestamp, count(1), sum(v) FROM c1 GROUP BY 1d",
         {{day_one, "2", "3"}, {day_two, "1", "<null>"}}},
        // The rows a WHERE keeps; alone, the rows of the columns it tests.
        {"SELECT count(1), count(v) FROM c1 WHERE v > 1", {{"1", "1"}}},
        {"SELECT count(1) FROM c1 WHERE v > 0", {{"2"}}},
        // No row: a count of 0, the others NULL.
        {"SELECT count(1), max(2.5), count(v) FROM c1 IN RANGE(2030-01-01, +1d)", {{"0", "<null>", "0"}}},
        // Several tables: the rows of every table read.
        {"SELECT count(1), sum(v) FROM c1, c2", {{"4", "10"}}},
        // Two tables, one without a row in the range: its column's count is
        // 0, whether the nodes merge the tables' results or the client does
        // (beside count(1)).
        {"SELECT count(x), count(v), sum(x) FROM c1, c2 IN RANGE(2024-01-03, +1d)", {{"0", "1", "<null>"}}},
        {"SELECT count(x), count(1), count(v) FROM c1, c2 IN RANGE(2024-01-03, +1d)", {{"0", "1", "1"}}},
    });

    // Reading no column, it has no row to fold: refused, as a select list
    // of constants is.
    const query_table alone = run_query(t.c.handle, "SELECT count(1) FROM c1");
    EXPECT_EQ(alone.code, yvo_e_invalid_query) << std::hex << alone.code;
    EXPECT_NE(alone.message.find("Cannot select only special columns and constants"), std::string::npos)
        << alone.message;
}

// Before, a constant condition or a result of one row gave the selected
// branch's own kind: int64 1 where every other row count gives 1.0.
TEST(constant_items, if_has_the_kind_of_its_branches_whatever_the_rows)
{
    constant_tables t;
    t.expect({
        {"SELECT IF FALSE THEN 0.5 ELSE v FROM c1", {{"1"}, {"2"}, {"<null>"}}},
        {"SELECT IF TRUE THEN v ELSE 0.5 FROM c1", {{"1"}, {"2"}, {"<null>"}}},
        {"SELECT IF v > 1 THEN v ELSE 0.5 FROM c1", {{"0.5"}, {"2"}, {"0.5"}}},
        {"SELECT IF v > 1 THEN v ELSE 0.5 FROM c1 WHERE v = 2", {{"2"}}},
        {"SELECT IF sum(v) > 1 THEN sum(v) ELSE 0.5 FROM c1", {{"3"}}},
        {"SELECT IF v > 1 THEN 1 ELSE NULL FROM c1 WHERE v = 2", {{"1"}}},
    });
    // The kinds, which the texts above do not show.
    const struct
    {
        const char * text;
        yvo_query_result_value_type_t kind;
    } kinds[] = {
        {"SELECT IF FALSE THEN 0.5 ELSE v FROM c1", yvo_query_result_double},
        {"SELECT IF TRUE THEN v ELSE 0.5 FROM c1", yvo_query_result_double},
        {"SELECT IF v > 1 THEN v ELSE 0.5 FROM c1", yvo_query_result_double},
        {"SELECT IF v > 1 THEN v ELSE 0.5 FROM c1 WHERE v = 2", yvo_query_result_double},
        {"SELECT IF sum(v) > 1 THEN sum(v) ELSE 0.5 FROM c1", yvo_query_result_double},
        {"SELECT IF TRUE THEN v ELSE 5 FROM c1", yvo_query_result_int64},
        {"SELECT IF v > 1 THEN 1 ELSE NULL FROM c1 WHERE v = 2", yvo_query_result_int64},
        {"SELECT IF v > 1 THEN NULL ELSE 1 FROM c1 WHERE v = 2", yvo_query_result_int64},
    };
    for (const auto & item : kinds) {
        yvo_query_result_t * result = nullptr;
        ASSERT_EQ(yvo_query(t.c.handle, item.text, &result), yvo_e_ok) << item.text;
        ASSERT_NE(result, nullptr);
        ASSERT_GE(result->row_count, 1u) << item.text;
        for (std::size_t r = 0; r < result->row_count; ++r) {
            if (result->rows[r][0].type != yvo_query_result_none) {
                EXPECT_EQ(result->rows[r][0].type, item.kind) << item.text << " row " << r;
            }
        }
        yvo_release(t.c.handle, result);
    }
}

// Before, the quotes held nothing: "Invalid selection '', expected an
// aggregation."
TEST(constant_items, a_sub_select_of_an_expression_is_refused_with_its_text)
{
    constant_tables t;
    const struct
    {
        const char * text;
        const char * message;
    } refused[] = {
        {"SELECT v, (SELECT max(v * 2) FROM c1 IN RANGE(2024-01-01, +1d)) FROM c1",
         "Invalid selection 'max(v * 2)', expected an aggregation of a column."},
        {"SELECT v, (SELECT  max(v) + 1  FROM c1 IN RANGE(2024-01-01, +1d)) FROM c1",
         "Invalid selection 'max(v) + 1', expected an aggregation of a column."},
        {"SELECT v, (SELECT v FROM c1 IN RANGE(2024-01-01, +1d)) FROM c1",
         "Invalid selection 'v', expected an aggregation."},
    };
    for (const auto & item : refused) {
        const query_table answer = run_query(t.c.handle, item.text);
        EXPECT_EQ(answer.code, yvo_e_invalid_query) << item.text << ": " << std::hex << answer.code;
        EXPECT_EQ(answer.message, item.message) << item.text;
    }
}

} // namespace YVO_FILE_ID
