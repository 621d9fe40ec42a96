#include "errors/query_error.hpp"
#include "language/conditions/lower_condition.hpp"
#include "language/parse/ast_node_parser.hpp"
#include "language/parse/parse_where.hpp"
#include "language/support/lowering_checks.hpp"

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>

#include <thread>

namespace yvo::query {
namespace YVO_FILE_ID {

using testing_support::expect_printed;
using condition_case = testing_support::printed_case;

std::optional<conditional_expression> lower(std::string_view text)
{
    return to_conditional_expression(testing_support::parse_whole_node(text));
}

class condition_lowering : public ::testing::TestWithParam<condition_case>
{
};

TEST_P(condition_lowering, lowers_by_priority)
{
    expect_printed(lower(GetParam().text), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    conditions, condition_lowering,
    testing::Values(
        condition_case{"a = 1 AND b > 2 OR c < 3", "(((a=1) and (b>2)) or (c<3))"},
        condition_case{"a + b * c > 10", "((a+(b*c))>10)"}, condition_case{"a - b - c", "((a-b)-c)"},
        condition_case{"a = b = c", ""}, condition_case{"1 < x < 5", ""}, condition_case{"a = 1 & b = 2", ""},
        condition_case{"a & 1 = 1", "(a&(1=1))"}, condition_case{"NOT a = 1", "not (a=1)"},
        condition_case{"NOT a = b", "not (a=b)"}, condition_case{"NOT a AND b", "(not a and b)"},
        // NOT over the whole test, the arithmetic it compares included.
        condition_case{"NOT a IS NULL", "not is null a"},
        condition_case{"NOT a IS NOT NULL", "not not is null a"},
        condition_case{"NOT a + 1 > b * 2", "not ((a+1)>(b*2))"},
        condition_case{"NOT x BETWEEN 1 AND 5", "not ((x>=1) and (x<=5))"},
        condition_case{"NOT x IN (1, 2) OR y", "(not (x in {1, 2}) or y)"},
        condition_case{"NOT x LIKE 'a%' AND y IS NULL", "(not (x~r'a.*') and is null y)"},
        condition_case{"a AND NOT b IS NULL", "(a and not is null b)"},
        condition_case{"x BETWEEN 1 AND 5", "((x>=1) and (x<=5))"},
        condition_case{"x NOT BETWEEN 1 AND 5", "((x<1) or (x>5))"},
        condition_case{"a = 1 AND b IS NULL", "((a=1) and is null b)"},
        condition_case{"(a = 1 AND b) IS NOT NULL", "not is null ((a=1) and b)"},
        condition_case{"x IN (3, 1, 2, 3)", "(x in {1, 2, 3})"},
        condition_case{"x IN (1, 2.5)", "(x in {1, 2.5})"},
        condition_case{"x IN ('b', 'a')", "(x in {\"a\", \"b\"})"}, condition_case{"x IN (1, 'a')", ""},
        condition_case{"x IN (NULL)", ""},
        condition_case{"x IN (-9223372036854775808)", "(x in {-9223372036854775808})"},
        condition_case{"x IN (9223372036854775808)", ""}, condition_case{"x = -9223372036854775808", ""},
        condition_case{"x IN (- -5, 1)", "(x in {1, 5})"},
        condition_case{"x IN (1.5, -2)", "(x in {-2, 1.5})"},
        condition_case{"x NOT IN (1, 2)", "not (x in {1, 2})"}, condition_case{"x LIKE 'a%'", "(x~r'a.*')"},
        condition_case{"x ILIKE 'A_c'", "(x~*r'A.c'<ci>)"}, condition_case{"x !~* 'a|b'", "(x!~*r'a|b'<ci>)"},
        condition_case{"x NOT LIKE 'a.b'", "(x!~r'a\\.b')"}, condition_case{"x ~ 'a|b'", "(x~r'a|b')"},
        condition_case{"x !~ 'a|b'", "(x!~r'a|b')"}, condition_case{"x ~* 'a|b'", "(x~*r'a|b'<ci>)"},
        condition_case{"x NOT ILIKE 'A_c'", "(x!~*r'A.c'<ci>)"}, condition_case{"x != 1", "(x!=1)"},
        condition_case{"ts AT TIME ZONE 'Europe/Paris' > y", "(ts AT TIME ZONE 'Europe/Paris'>y)"},
        condition_case{"CAST(ts AS EPOCH_MS)", "cast(ts as EPOCH_MS)"},
        condition_case{"CAST(ts AS int64)", ""},
        condition_case{"first(v).$timestamp = t", "(first.$timestamp(v)=t)"},
        condition_case{"sum(v).$timestamp = t", ""}, condition_case{"AVG(v) > 1", "(arithmetic_mean(v)>1)"},
        condition_case{"row_number(v) > 1", ""}, condition_case{"avg(a, b)", ""}, condition_case{"x", "x"},
        condition_case{"*", ""}, condition_case{"-5", "-5"}, condition_case{"'ab'", "'ab'"},
        condition_case{"true", "true"}, condition_case{"ip(1.0.0.1) = x", "(16777217=x)"},
        condition_case{"1s", ""}, condition_case{"IF a THEN b ELSE c", ""},
        condition_case{"2020-01-01 = t", "(2020-01-01T00:00:00.000000000Z=t)"},
        condition_case{"t IN (2020-01-01, 1970-01-01)", "(t in {0.0, 1577836800.0})"},
        condition_case{"a = 1 AND b BETWEEN 1 AND 2", "((a=1) and ((b>=1) and (b<=2)))"},
        condition_case{"x IN FIND(tag='a')", "(x in FIND(TAG='a'))"},
        condition_case{"a || 'x' = 'y'", "((a||'x')='y')"}, condition_case{"sum(x) OVER ()", ""}));

// The grammar builds IS [NOT] NULL and [NOT] BETWEEN over the whole chain
// read before them; the test holds for the operand it follows: the part of
// the chain after the last AND or OR, arithmetic and comparisons included,
// with AND binding more tightly than OR around it.
INSTANTIATE_TEST_SUITE_P(
    tested_operands, condition_lowering,
    testing::Values(
        condition_case{"a = 1 AND b + 1 IS NULL", "((a=1) and is null (b+1))"},
        condition_case{"a = 1 AND b + 1 IS NOT NULL", "((a=1) and not is null (b+1))"},
        condition_case{"a OR b * 2 IS NULL", "(a or is null (b*2))"},
        condition_case{"b * 2 IS NULL OR c = 'p'", "(is null (b*2) or (c='p'))"},
        condition_case{"p OR q AND c IS NULL", "(p or (q and is null c))"},
        condition_case{"p OR q AND c - 1 IS NOT NULL", "(p or (q and not is null (c-1)))"},
        condition_case{"p AND q OR c IS NULL", "((p and q) or is null c)"},
        condition_case{"NOT a AND b + 1 IS NULL", "(not a and is null (b+1))"},
        condition_case{"a AND NOT b + 1 IS NULL", "(a and not is null (b+1))"},
        condition_case{"a AND b = 1 IS NULL", "(a and is null (b=1))"},
        condition_case{"a AND b IN (1, 2) IS NULL", "(a and is null (b in {1, 2}))"},
        condition_case{"a AND b & 1 IS NULL", "(a and is null (b&1))"},
        condition_case{"a = b AND c IS NULL AND d + 1 IS NULL", "(((a=b) and is null c) and is null (d+1))"},
        condition_case{"x BETWEEN 1 AND 3 OR y * 2 IS NULL", "(((x>=1) and (x<=3)) or is null (y*2))"},
        condition_case{"(a AND b) + 1 IS NULL", "is null ((a and b)+1)"},
        condition_case{"a AND b = c = d IS NULL", ""}, condition_case{"a = b = c AND d IS NULL", ""},
        condition_case{"a = 1 AND b + 1 BETWEEN 3 AND 4", "((a=1) and (((b+1)>=3) and ((b+1)<=4)))"},
        condition_case{"p OR q AND x BETWEEN 1 AND 2", "(p or (q and ((x>=1) and (x<=2))))"},
        condition_case{"a OR x * 2 NOT BETWEEN 1 AND 2", "(a or (((x*2)<1) or ((x*2)>2)))"},
        // A test as the left operand of what follows gives way to the AND after it.
        condition_case{"a AND b IS NULL OR c AND d", "((a and is null b) or (c and d))"},
        condition_case{"a AND b + 1 IS NULL OR c * 2 IS NOT NULL AND d",
                       "((a and is null (b+1)) or (not is null (c*2) and d))"},
        condition_case{"a OR x BETWEEN 1 AND 2 AND y", "(a or (((x>=1) and (x<=2)) and y))"},
        condition_case{"a IS NULL = b", "(is null a=b)"}));

TEST(condition_model, equality_follows_content)
{
    EXPECT_EQ(conditional_expression{}.index(), 0u);
    EXPECT_EQ(*lower("x IN (1, 2, 3)"), *lower("x IN (3, 1, 2, 2)"));
    EXPECT_FALSE(*lower("x IN (1, 2)") == *lower("x IN (1, 2, 3)"));
    EXPECT_FALSE(conditional_expression{std::nan("")} == conditional_expression{std::nan("")});
    auto zoned = *lower("x AT TIME ZONE 'UTC'");
    const auto other = *lower("x AT TIME ZONE 'UTC'");
    std::get<condition_unary<at_time_zone>>(zoned.base()).get().op.zone_handle =
        reinterpret_cast<const date::time_zone *>(&zoned);
    EXPECT_EQ(zoned, other);
}

TEST(condition_model, copies_share_and_clones_do_not)
{
    auto source = std::make_unique<conditional_expression>(*lower("a = 1 AND b > c"));
    const conditional_expression copy = *source;
    const auto before = clone(copy);
    source.reset();
    EXPECT_EQ(copy, before);
    EXPECT_EQ(copy.print(), "((a=1) and (b>c))");

    auto tree = *lower("a = 1 AND b > c");
    update_dependencies(tree);
    const auto list = list_dependencies(tree);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "a");
    EXPECT_EQ(list[2].name, "c");
    EXPECT_TRUE(list_dependencies(clone(tree)).empty());
    EXPECT_EQ(list_dependencies(conditional_expression{identifier{"q"}}).size(), 1u);
    EXPECT_TRUE(list_dependencies(conditional_expression{std::int64_t{1}}).empty());

    const auto matched = *lower("x ~ 'a.c'");
    const auto cloned = clone(matched);
    EXPECT_TRUE(get_binary<match>(cloned)->rhs == get_binary<match>(matched)->rhs);
    EXPECT_TRUE(std::get<regex>(get_binary<match>(cloned)->rhs.base())
                    .shares_compiled_form(std::get<regex>(get_binary<match>(matched)->rhs.base())));
    const conditional_expression empty_set{condition_set<std::int64_t>{ordered_set<std::int64_t>{}}};
    EXPECT_EQ(clone(empty_set).print(), "{}");
}

TEST(like_patterns, translate_into_regular_expressions)
{
    EXPECT_EQ(to_regex_syntax("a%b_c"), "a.*b.c");
    EXPECT_EQ(to_regex_syntax("100%"), "100.*");
    EXPECT_EQ(to_regex_syntax(""), "");
    EXPECT_EQ(to_regex_syntax("a.b"), "a\\.b");
    EXPECT_EQ(to_regex_syntax("\\%\\_\\q"), "\\%\\_\\q");
    EXPECT_EQ(to_regex_syntax("ab\\"), "ab");
    EXPECT_EQ(to_regex_syntax("[x]"), "\\[x\\]");
}

TEST(regular_expressions, match_whole_texts)
{
    regex empty{true, ""};
    EXPECT_FALSE(empty.compile());
    EXPECT_TRUE(empty.match(""));
    EXPECT_FALSE(empty.match("a"));

    regex abc{true, "a.c"};
    ASSERT_FALSE(abc.compile());
    EXPECT_TRUE(abc.match("abc"));
    EXPECT_FALSE(abc.match("ABC"));
    EXPECT_FALSE(abc.match("xabcx"));
    regex insensitive{false, "a.c"};
    ASSERT_FALSE(insensitive.compile());
    EXPECT_TRUE(insensitive.match("ABC"));
    regex alternatives{true, "a|b"};
    ASSERT_FALSE(alternatives.compile());
    EXPECT_TRUE(alternatives.match("b"));
    EXPECT_FALSE(alternatives.match("ab"));

    regex broken{true, "("};
    const auto failure = broken.compile();
    EXPECT_EQ(failure, make_error_code(error::invalid_regular_expression));
    EXPECT_EQ(failure.message(), "the regular expression is invalid");
    EXPECT_TRUE(broken.match(""));
    EXPECT_FALSE(broken.match("("));

    regex kept{true, "x+"};
    ASSERT_FALSE(kept.compile());
    kept = regex{true, "x+"};
    ASSERT_FALSE(kept.compile());
    EXPECT_TRUE(kept.match("xxx"));
}

TEST(regular_expressions, hostile_patterns_fail_cleanly)
{
    // Catastrophic backtracking: the engine gives up instead of running away.
    regex hostile{true, "(a*)*b"};
    ASSERT_FALSE(hostile.compile());
    EXPECT_FALSE(hostile.match(std::string(5000, 'a')));
    regex nested{true, "((a|aa)+)+c"};
    ASSERT_FALSE(nested.compile());
    EXPECT_FALSE(nested.match(std::string(3000, 'a')));
    EXPECT_THROW((void)lower("x ~ '(('"), boost::system::system_error);
}

// A compiled pattern takes some 260 times its size: a longer one than the
// engine is given is refused, as a pattern that does not compile is.
TEST(regular_expressions, longer_patterns_are_invalid)
{
    constexpr std::size_t longest = regex::max_pattern_size;
    const std::string at_most(longest, 'a');
    const std::string beyond(longest + 1, 'a');
    struct pattern_case
    {
        std::string text;
        bool accepted;
    };
    const pattern_case cases[] = {
        {"x ~ '" + at_most + "'", true},
        {"x ~ '" + beyond + "'", false},
        {"x !~* '" + beyond + "'", false},
        {"x LIKE '" + at_most + "'", true},
        {"x NOT ILIKE '" + beyond + "'", false},
        // A LIKE pattern counts as the regular expression it becomes.
        {"x LIKE '" + std::string(longest / 2, '%') + "'", true},
        {"x LIKE '" + std::string(longest / 2 + 1, '%') + "'", false},
        {"x LIKE '" + std::string(longest / 2 + 1, '.') + "'", false},
        {"a = 1 AND x ~ '" + beyond + "'", false},
    };
    for (const auto & c : cases) {
        const std::string label = c.text.substr(0, 16);
        if (c.accepted) {
            EXPECT_TRUE(lower(c.text).has_value()) << label;
        } else {
            EXPECT_THROW((void)lower(c.text), boost::system::system_error) << label;
        }
        const auto [matched, condition, message] = parse_where("WHERE " + c.text);
        EXPECT_EQ(matched, c.accepted) << label;
        if (!c.accepted) {
            EXPECT_EQ(message, "the regular expression is invalid") << label;
        }
    }
    regex longer{true, beyond};
    EXPECT_EQ(longer.compile(), make_error_code(error::invalid_regular_expression));
    EXPECT_FALSE(longer.compiled());
}

TEST(parse_where, reads_a_filter)
{
    struct row
    {
        std::string_view text;
        bool matched;
        std::string_view printed;
        std::string_view message;
    };
    for (const row & r :
         {row{"WHERE x = 1", true, "(x=1)", "[NOT] condition [AND or OR condition ...]"},
          row{"where x = 1", true, "(x=1)", "[NOT] condition [AND or OR condition ...]"},
          row{"WHEREX = 1", false, "true", ""}, row{"", false, "true", ""},
          row{"WHERE", false, "true", "[NOT] condition [AND or OR condition ...]"},
          row{"  WHERE x = 1 and then some words", true, "(x=1)",
              "[NOT] condition [AND or OR condition ...]"},
          row{"WHERE x = 1 ORDER BY y", true, "(x=1)", "[NOT] condition [AND or OR condition ...]"},
          row{"WHERE x LIKE '('", true, "(x~r'\\(')", "[NOT] condition [AND or OR condition ...]"},
          row{"WHERE x ~ '(('", false, "true", "the regular expression is invalid"},
          row{"WHERE x IN FIND(", false, "true", "TYPE, PREFIX, TAG or NOT TAG"},
          row{"WHERE a = b = c", false, "true", "[NOT] condition [AND or OR condition ...]"}}) {
        const auto [matched, condition, message] = parse_where(r.text);
        EXPECT_EQ(matched, r.matched) << r.text;
        EXPECT_EQ(condition.print(), r.printed) << r.text;
        EXPECT_EQ(message, r.message) << r.text;
    }
}

TEST(parse_where, threads_parse_independently)
{
    std::vector<std::thread> threads;
    std::vector<std::string> printed(4);
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([i, &printed] {
            for (int n = 0; n < 50; ++n) {
                const auto [matched, condition, message] = parse_where("WHERE x = " + std::to_string(i));
                if (matched) printed[i] = condition.print();
            }
        });
    }
    for (auto & thread : threads)
        thread.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(printed[i], "(x=" + std::to_string(i) + ")");
}

TEST(parse_where, deep_nesting_is_refused_cleanly)
{
    const std::string deep = "WHERE " + std::string(3000, '(') + "x" + std::string(3000, ')');
    EXPECT_FALSE(std::get<0>(parse_where(deep)));
    std::string chain = "WHERE x = 0";
    for (int i = 1; i < 1000; ++i)
        chain += " OR x = " + std::to_string(i);
    const auto [matched, condition, message] = parse_where(chain);
    ASSERT_TRUE(matched);
    EXPECT_FALSE(clone(condition).print().empty());
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
