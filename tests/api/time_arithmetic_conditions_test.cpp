// Time arithmetic in the conditions the nodes apply (WHERE, PREWHERE and
// those of UPDATE and DELETE), end to end through yvo_query against three
// test nodes: a time plus or minus another moves by the other read as a span
// from the epoch, as the select list and HAVING compute it, and a span
// longer than the time gives the epoch. Before, such arithmetic over a
// column was NULL in every row: a DELETE ... WHERE t + 1970-01-02 IS NULL
// removed every row, and the same test in a SELECT kept all of them. The
// select list refuses the arithmetic a time does not take in the WHERE's
// words.

#include "statement_cases.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

// v 1, 2, 3 on three days; bt the same day, three days later, NULL.
struct timed_rows : connected_cluster
{
    timed_rows() : connected_cluster{3}
    {
        run_setup(*this, {
                             "CREATE TABLE t1a ($timestamp TIMESTAMP, v INT64, bt TIMESTAMP) SHARD_SIZE = 1d",
                             "INSERT INTO t1a ($timestamp, v, bt) VALUES (2024-01-01, 1, 2024-01-01), "
                             "(2024-01-02, 2, 2024-01-05), (2024-01-03, 3, NULL)",
                         });
    }
};

TEST(time_arithmetic_conditions, where_and_prewhere_move_times_by_spans)
{
    timed_rows c;
    expect_rows(c, {
                       {"SELECT v FROM t1a WHERE $timestamp + 1970-01-02 > 2024-01-02", {{"2"}, {"3"}}},
                       {"SELECT v FROM t1a PREWHERE $timestamp + 1970-01-02 > 2024-01-02", {{"2"}, {"3"}}},
                       {"SELECT v FROM t1a WHERE 1970-01-02 + $timestamp = 2024-01-03", {{"2"}}},
                       {"SELECT v FROM t1a WHERE $timestamp + 1970-01-02 IS NOT NULL", {{"1"}, {"2"}, {"3"}}},
                       // Row 2's bt is later than its time: the epoch.
                       {"SELECT v FROM t1a WHERE $timestamp - bt < 1970-01-02", {{"1"}, {"2"}}},
                       {"SELECT v FROM t1a WHERE $timestamp - bt = 1970-01-01", {{"1"}, {"2"}}},
                       {"SELECT v FROM t1a WHERE bt + 1970-01-02 IS NULL", {{"3"}}},
                       {"SELECT v FROM t1a WHERE bt - 1970-01-01T12:00:00 > $timestamp", {{"2"}}},
                       // p, NOT (p) and p unknown part the rows.
                       {"SELECT v FROM t1a WHERE bt + 1970-01-02 > 2024-01-03", {{"2"}}},
                       {"SELECT v FROM t1a WHERE NOT (bt + 1970-01-02 > 2024-01-03)", {{"1"}}},
                       // Tokyo's clock nine hours ahead, less nine hours, is the UTC time.
                       {"SELECT v FROM t1a WHERE bt AT TIME ZONE 'Asia/Tokyo' - 1970-01-01T09:00:00 = bt",
                        {{"1"}, {"2"}}},
                   });
}

TEST(time_arithmetic_conditions, update_and_delete_change_the_rows_the_arithmetic_selects)
{
    timed_rows c;
    run_setup(c, {"UPDATE t1a SET v = v + 100 WHERE $timestamp + 1970-01-02 > 2024-01-02"});
    expect_rows(c, {{"SELECT v FROM t1a", {{"1"}, {"102"}, {"103"}}}});
    run_setup(c, {"DELETE FROM t1a WHERE bt + 1970-01-02 IS NULL"});
    expect_rows(c, {{"SELECT v FROM t1a", {{"1"}, {"102"}}}});
    run_setup(c, {"DELETE FROM t1a WHERE NOT ($timestamp - bt > 1970-01-01)"});
    expect_rows(c, {{"SELECT v FROM t1a", {}}});
}

// A cast to a count since the epoch, compared with an integer, is the test
// of the time the nodes compare, in a change as in a SELECT. Before, UPDATE
// and DELETE sent the cast and failed with 0xF3000011.
TEST(time_arithmetic_conditions, a_cast_in_a_change_is_compared_as_its_time)
{
    timed_rows c;
    run_setup(c, {"UPDATE t1a SET v = 7 WHERE cast(bt AS epoch_s) > 1704067200"});
    expect_rows(c, {{"SELECT v FROM t1a", {{"1"}, {"7"}, {"3"}}}});
    run_setup(c, {"DELETE FROM t1a WHERE cast($timestamp AS epoch_ms) < 1704153600000"});
    expect_rows(c, {{"SELECT v FROM t1a", {{"7"}, {"3"}}}});
}

// A time takes + and - alone: a product, quotient, remainder, bitwise and
// or minus sign of one is refused before any row is read, in words, where
// the nodes would have made NULL of it.
TEST(time_arithmetic_conditions, arithmetic_that_gives_no_time_is_refused_in_words)
{
    timed_rows c;
    const struct
    {
        const char * text;
        const char * named;
    } refused[] = {
        {"SELECT v FROM t1a WHERE $timestamp * bt > 2024-01-01", "Cannot apply * to timestamp"},
        {"SELECT v FROM t1a WHERE $timestamp / 1970-01-02 > 2024-01-01", "Cannot apply / to timestamp"},
        {"SELECT v FROM t1a PREWHERE bt % 1970-01-02 > 2024-01-01", "Cannot apply % to timestamp"},
        {"SELECT v FROM t1a WHERE v > 1 AND (bt & $timestamp) IS NULL", "Cannot apply & to timestamp"},
        {"SELECT v FROM t1a WHERE -bt < 2024-01-01", "Cannot apply the minus sign to timestamp"},
    };
    for (const auto & item : refused) {
        const query_table answer =
            expect_refused_before_sending(c, item.text, yvo_e_invalid_query, item.named);
        EXPECT_NE(answer.message.find("a time stamp takes + and - of another"), std::string::npos)
            << answer.message;
    }
}

// The select list refuses what a time does not take in the words the WHERE
// gives, and names the kinds of the other refusals. Before, each answered
// 0xB1000022 and an empty message.
TEST(time_arithmetic_conditions, the_select_list_refuses_in_the_words_of_the_where)
{
    timed_rows c;
    const auto time_refusal = [](std::string_view operation, std::string_view operands) {
        return "Cannot apply " + std::string{operation} + " to " + std::string{operands} +
               ": a time stamp takes + and - of another, the right one counted from the epoch ($timestamp + "
               "1970-01-02 is a day later).";
    };
    const struct
    {
        const char * items;
        const char * where;
        std::string message;
    } refused[] = {
        {"$timestamp / bt", "$timestamp / bt > 2024-01-01", time_refusal("/", "timestamp")},
        {"v, -bt", "-bt < 2024-01-01", time_refusal("the minus sign", "timestamp")},
        {"bt * 2, v", "bt * 2 > 2024-01-01", time_refusal("*", "timestamp")},
        {"v, bt % 1970-01-02", "(bt % 1970-01-02) IS NULL", time_refusal("%", "timestamp")},
        {"bt & $timestamp", "(bt & $timestamp) IS NULL", time_refusal("&", "timestamp")},
        {"max(bt) * 2", nullptr, time_refusal("*", "timestamp")},
        {"-max(bt)", nullptr, time_refusal("the minus sign", "timestamp")},
        {"bt + 1", nullptr, time_refusal("+", "timestamp and int64")},
        {"1 - bt", nullptr, time_refusal("-", "int64 and timestamp")},
        {"v = 'a'", "v = 'a'", "Cannot compare int64 to string."},
        {"v + 'a'", nullptr,
         "Expected arithmetic type, got string.\n'+' does not join strings: || does, as in city || '!'."},
        {"v & 1.5", nullptr, "Cannot apply & to int64 and double: & takes two int64."},
    };
    for (const auto & item : refused) {
        const std::string text = std::string{"SELECT "} + item.items + " FROM t1a";
        const query_table answer = run_query(c.handle, text);
        EXPECT_EQ(answer.code, yvo_e_incompatible_type) << text << ": " << std::hex << answer.code;
        EXPECT_EQ(answer.message, item.message) << text;
        if (item.where == nullptr) continue;
        const std::string condition = std::string{"SELECT v FROM t1a WHERE "} + item.where;
        EXPECT_EQ(run_query(c.handle, condition).message, item.message) << condition;
    }
}

} // namespace YVO_FILE_ID
