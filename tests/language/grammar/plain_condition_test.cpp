// The conditions read straight into the condition tree agree with what the
// expression grammar and the lowering make of the same text, to the tree,
// the end and the recorded expectation; every other text is left to them.

#include "language/grammar/condition.hpp"
#include "language/grammar/plain_condition.hpp"
#include "language/support/plain_condition_agreement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace yvo::query {
namespace YVO_FILE_ID {

using testing_support::plain_condition_disagreement;

bool reads(std::string_view text)
{
    grammar::parse_context context{text, nullptr};
    conditional_expression condition;
    return grammar::parse_plain_condition(context, condition);
}

// Read here, and read alike by the expression grammar.
constexpr std::string_view read_here[] = {
    "a",
    "  price > 10.5",
    "price > 10.5 AND qty IN (1, 2, 3) OR name = 'abc' AND NOT (qty BETWEEN 5 AND 9)",
    "a = 1 AND b = 2 AND c = 3 OR k = 4 AND e = 5 OR f = 6",
    "a + 1 * 2 - 3 / 4 % 5 = b",
    "a & 3 = 1",
    "a || b = 'xy'",
    "a == 1",
    "a != 1 OR b = 2",
    "a >= 1 AND a <= 2 AND a < 3 AND a > 4",
    "NOT a = 1",
    "NOT a = 1 AND b = 2",
    "NOT NOT a",
    "NOT (a = 1 OR b = 2)",
    "(NOT a) = 1",
    "(NOT a) IN (1, 2)",
    "(a = 1)",
    "((a))",
    "(a = 1) = (b = 2)",
    "a IN (3, 1, 2, 1)",
    "a IN (1, 2.5)",
    "a IN ('b', 'a', 'b')",
    "a NOT IN (1, 2)",
    "a IN (1) AND b NOT IN ('x')",
    "a BETWEEN 1 AND 2",
    "a NOT BETWEEN 1 AND 2",
    "a + 1 BETWEEN b AND c",
    "a = 1 AND b BETWEEN 1 AND 2 OR c = 3",
    "a BETWEEN 1 AND 2 BETWEEN 3 AND 4",
    "a BETWEEN NOT b AND c",
    "a IS NULL",
    "a IS NOT NULL",
    "a = 1 IS NULL",
    "a AND b + 1 IS NULL",
    "p OR q AND c IS NULL",
    "a IS NULL = b",
    "(a AND b) IS NULL",
    "NOT a IS NULL",
    "NOT a IS NULL AND b",
    "a = 'it''s'",
    "a = ''",
    "x1_$ = y",
    "nothing = notes",
    "_a = 1",
    "a = 1 GROUP BY b",
    "a = 1 ORDER BY a",
    "a = 1)",
    "a = 1, b",
    "a = 1 ; b",
    "a = 1 LIMIT 3",
    "a AND group",
    "a AND andes OR order_",
    "NOT nothing AND note",
    "a = 9999",
    "a = 1.",
    "a = 1.5e3",
    "a=1 AND(b=2)OR(c)",
    "a\t=\n1",
};

TEST(PlainCondition, ReadsWhatTheExpressionGrammarReads)
{
    for (const auto text : read_here) {
        EXPECT_TRUE(reads(text)) << text;
        EXPECT_EQ(plain_condition_disagreement(text), "") << text;
    }
}

// Left to the expression grammar: other forms, texts that fail, and the
// lengths and nestings near its limits.
constexpr std::string_view left_to_the_grammar[] = {
    "",
    "   ",
    "a = ",
    "a =",
    "a AND",
    "a AND AND",
    "a = 1 AND and",
    "a OR",
    "a AND OR b",
    "a OR or b = 1",
    "AND",
    "or = 1",
    "NOT AND b",
    "NOT",
    "a AND NOT",
    "not not",
    "NOT = 1",
    "(a AND)",
    "a = = b",
    "a <> 2",
    "a=1AND b=2",
    "k = 1 OR d = 4",
    "a = b = c",
    "a < b <= c",
    "-a = 1",
    "a = -1",
    "a = +1",
    "a IN (-1, 2)",
    "a IN ()",
    "a IN (1, 2,)",
    "a IN (1 2)",
    "a IN (b)",
    "a IN FIND(tag='x')",
    "a LIKE 'x%'",
    "a NOT LIKE 'x%'",
    "a ~ 'x'",
    "a !~ 'x'",
    "a ! b",
    "a | b",
    "a AS b",
    "a AT TIME ZONE 'UTC'",
    "a IS b",
    "a IS NOT b",
    "a BETWEEN 1",
    "a BETWEEN 1 OR 2",
    "ts = 1",
    "a = ts",
    "d = 1",
    "a = true",
    "a = null",
    "a = now",
    "a = 10000",
    "a = 2021-01-01",
    "a = 1d",
    "a = '2021-01-01'",
    "a = 'unterminated",
    "a = .5",
    "a.b = 1",
    "t.a = 1",
    "a = max(b)",
    "max(a) > 1",
    "\"a\" = 1",
    "a:b = 1",
    "a OVER (PARTITION BY b)",
    "(SELECT a FROM t IN RANGE(2021, +1d))",
    "(a = 1",
    "IF a THEN b ELSE c",
    "ip = 1",
    "a = ip(1.2.3.4)",
    "*",
    "a = 1 AND b = 2 AND c = 3 AND d = 4 AND e = 5 AND f = 6 AND g = 7 AND h = 8 AND i = 9 AND j = 10 AND "
    "k = 11 AND l = 12 AND m = 13 AND n = 14 AND o = 15 AND p = 16 AND q = 17 AND r = 18 AND s = 19 AND "
    "u = 20 AND v = 21 AND w = 22 AND x = 23 AND y = 24 AND z = 25 AND aa = 26 AND ab = 27 AND ac = 28 AND "
    "ad = 29 AND ae = 30 AND af = 31 AND ag = 32 AND ah = 33",
    "((((((((((((((((((a))))))))))))))))))",
    "NOT NOT NOT NOT NOT NOT NOT NOT NOT NOT NOT NOT NOT NOT NOT NOT NOT a",
};

TEST(PlainCondition, LeavesEverythingElseToTheExpressionGrammar)
{
    for (const auto text : left_to_the_grammar) {
        EXPECT_FALSE(reads(text)) << text;
        EXPECT_EQ(plain_condition_disagreement(text), "") << text;
    }
}

// The WHERE clause goes through the reader, and gives what it gave.
TEST(PlainCondition, WhereClauseReadsThroughIt)
{
    constexpr std::string_view text = "WHERE a = 1 AND b IN (2, 1) OR NOT (c BETWEEN 5 AND 9) LIMIT 3";
    std::string_view sink;
    grammar::parse_context context{text, &sink};
    conditional_expression condition;
    ASSERT_TRUE(grammar::parse_where_clause(context, condition));
    EXPECT_EQ(std::string_view(context.pos, context.last), " LIMIT 3");
    EXPECT_EQ(sink, "[NOT] condition [AND or OR condition ...]");
    EXPECT_EQ(plain_condition_disagreement(text.substr(6, text.size() - 14)), "");
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
