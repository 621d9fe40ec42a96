#include "language/grammar/expression.hpp"
#include "language/grammar/real_number.hpp"
#include "language/parse/ast_builders.hpp"
#include "language/parse/ast_node_parser.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

namespace yvo::query {
namespace YVO_FILE_ID {

struct parsed
{
    bool matched{false};
    std::string tree;
    std::size_t end{0};
    bool thrown{false};
    std::size_t thrown_at{0};
    ast::node node;
};

parsed parse(std::string_view text)
{
    std::string_view slot;
    ast_node_parser parser{&slot};
    parsed result;
    const char * first = text.data();
    try {
        result.matched = parser.parse(first, text.data() + text.size(), result.node);
    } catch (const grammar::expectation_failure & failure) {
        result.thrown = true;
        result.thrown_at = static_cast<std::size_t>(failure.where() - text.data());
    }
    if (result.matched) result.tree = ast::describe(result.node);
    result.end = static_cast<std::size_t>(first - text.data());
    return result;
}

struct tree_case
{
    std::string_view text;
    std::string_view tree;
    // Where the expression ends; npos for the end of the text.
    std::size_t end = std::string_view::npos;
};

class expression_trees : public ::testing::TestWithParam<tree_case>
{
};

TEST_P(expression_trees, parse_into_left_folded_nodes)
{
    const auto & param = GetParam();
    const auto result = parse(param.text);
    ASSERT_TRUE(result.matched) << param.text;
    EXPECT_EQ(result.tree, param.tree) << param.text;
    EXPECT_EQ(result.end, param.end == std::string_view::npos ? param.text.size() : param.end) << param.text;
}

INSTANTIATE_TEST_SUITE_P(
    operators, expression_trees,
    ::testing::Values(
        tree_case{"a + b * c", "*(+(a, b), c)"}, tree_case{"2+3*4", "*(+(u2, u3), u4)"},
        tree_case{"a = 1 OR b = 2", "=(or(=(a, u1), b), u2)"}, tree_case{"a == b", "=(a, b)"},
        tree_case{"a<=b", "<=(a, b)"}, tree_case{"a < = b", "a", 1}, tree_case{"a <> b", "a", 1},
        tree_case{"a | b", "a", 1}, tree_case{"a !~* 'x'", "!~*(a, 'x')"}, tree_case{"a ~ b", "a", 1},
        // Each negation beside its positive form.
        tree_case{"a ~ 'x'", "~(a, 'x')"}, tree_case{"a !~ 'x'", "!~(a, 'x')"},
        tree_case{"a ~* 'x'", "~*(a, 'x')"}, tree_case{"a = b", "=(a, b)"}, tree_case{"a != b", "!=(a, b)"},
        tree_case{"a ! = b", "a", 1}, tree_case{"a LIKE 'x%'", "like(a, 'x%')"},
        tree_case{"a not   like 'x'", "not like(a, 'x')"}, tree_case{"a NOT ILIKE 'x'", "not ilike(a, 'x')"},
        tree_case{"a ILIKE 'x'", "ilike(a, 'x')"}, tree_case{"a IS NOT NULL", "is not null(a)"},
        tree_case{"a IS NULL IS NULL", "is null(is null(a))"}, tree_case{"a ISNULL", "a", 1},
        tree_case{"a IS NOTNULL", "a", 1}, tree_case{"a BETWEEN 1 AND 5 AND b", "and(between(a, u1, u5), b)"},
        tree_case{"x BETWEEN 1 AND 2 + 3", "+(between(x, u1, u2), u3)"},
        tree_case{"a NOT BETWEEN -1 AND +1", "not between(a, -(u1), u1)"},
        tree_case{"a IN (1, -2, 'x', NULL)", "in(a, [u1, -(u2), 'x', null])"}, tree_case{"a IN ()", "a", 1},
        tree_case{"a IN (b)", "a", 1}, tree_case{"a IN ((1))", "a", 1}, tree_case{"a IN (1,)", "a", 1},
        tree_case{"a NOT IN (1)", "not in(a, [u1])"}, tree_case{"a IN FIND(tag='x')", "in(a, find)"},
        tree_case{"a NOT IN FIND(tag='x')", "a", 1},
        tree_case{"a AT TIME ZONE 'UTC'", "at time zone(a, 'UTC')"},
        tree_case{"a attimezone'UTC'", "at time zone(a, 'UTC')"}, tree_case{"a ORDER BY b", "a", 1},
        tree_case{"a ASC", "a", 1}, tree_case{"a INTO t", "a", 1}, tree_case{"x + y AS z", "as(+(x, y), z)"},
        tree_case{"-a.b", "-(a.b)"}, tree_case{"- a . b", "-(.(a, b))"}, tree_case{"--5", "-(-(u5))"},
        tree_case{"+5", "u5"}, tree_case{"NOT a AND NOT b", "and(not(a), not(b))"},
        tree_case{"NOT a = b", "not(=(a, b))"}, tree_case{"NOT a IS NULL", "not(is null(a))"},
        tree_case{"a AND", "a", 1}, tree_case{"a + ", "a", 1}, tree_case{"a b", "a", 1},
        tree_case{"a + 1;", "+(a, u1)", 5}, tree_case{"  a", "a"},
        tree_case{"a || 'x' & b % 2", "%(&(||(a, 'x'), b), u2)"},
        tree_case{"a - b / c != d", "!=(/(-(a, b), c), d)"},
        tree_case{"a >= 1 OR a > 2", ">(or(>=(a, u1), a), u2)"}));

// A keyword tail is read only where its keyword is the whole word, in any
// case; a word that goes on past it ends the expression there. A quoted
// text is a time stamp only with a date and time inside the quotes.
// NOT takes the comparison or test that follows it, with the arithmetic it
// compares, and leaves AND, OR and AS to the chain around it.
INSTANTIATE_TEST_SUITE_P(
    negations, expression_trees,
    ::testing::Values(
        tree_case{"NOT a IS NOT NULL", "not(is not null(a))"},
        tree_case{"NOT a + 1 > b * 2", "not(*(>(+(a, u1), b), u2))"},
        tree_case{"NOT a BETWEEN 1 AND 2", "not(between(a, u1, u2))"},
        tree_case{"NOT a BETWEEN 1 AND 2 AND b", "and(not(between(a, u1, u2)), b)"},
        tree_case{"NOT a IN (1, 2)", "not(in(a, [u1, u2]))"},
        tree_case{"NOT a NOT IN (1)", "not(not in(a, [u1]))"},
        tree_case{"NOT a LIKE 'x%'", "not(like(a, 'x%'))"}, tree_case{"NOT a ~* 'x'", "not(~*(a, 'x'))"},
        tree_case{"NOT a AT TIME ZONE 'UTC' = b", "not(=(at time zone(a, 'UTC'), b))"},
        tree_case{"NOT a = 1 OR b = 2", "=(or(not(=(a, u1)), b), u2)"},
        tree_case{"NOT a AND b", "and(not(a), b)"},
        tree_case{"a AND NOT b IS NULL", "and(a, not(is null(b)))"},
        tree_case{"a OR NOT b = c", "or(a, not(=(b, c)))"}, tree_case{"NOT NOT a = b", "not(not(=(a, b)))"},
        tree_case{"NOT (a) = b", "not(=((a), b))"}, tree_case{"(NOT a) = b", "=((not(a)), b)"},
        tree_case{"NOT a AS b", "as(not(a), b)"}, tree_case{"x = NOT a = b", "=(x, not(=(a, b)))"},
        tree_case{"NOT a IS NULL IS NULL", "not(is null(is null(a)))"}, tree_case{"NOT a b", "not(a)", 5},
        tree_case{"NOT a =", "not(a)", 5}));

INSTANTIATE_TEST_SUITE_P(
    keyword_words, expression_trees,
    ::testing::Values(tree_case{"a aNd b", "and(a, b)"}, tree_case{"a ANDx b", "a", 1},
                      tree_case{"a or_x", "a", 1}, tree_case{"a Or b", "or(a, b)"},
                      tree_case{"a as1", "a", 1}, tree_case{"a As b", "as(a, b)"}, tree_case{"a AT", "a", 1},
                      tree_case{"a ATX", "a", 1}, tree_case{"a at time zone 'UTC'", "at time zone(a, 'UTC')"},
                      tree_case{"a In (1)", "in(a, [u1])"}, tree_case{"a in2 (1)", "a", 1},
                      tree_case{"a notin (1)", "a", 1},
                      tree_case{"a nOt BeTwEeN 1 AnD 2", "not between(a, u1, u2)"},
                      tree_case{"a between_x", "a", 1}, tree_case{"a Not Like 'x'", "not like(a, 'x')"},
                      tree_case{"a likes 'x'", "a", 1}, tree_case{"a iLike 'x'", "ilike(a, 'x')"},
                      tree_case{"a Is Null", "is null(a)"}, tree_case{"a is1 NULL", "a", 1},
                      tree_case{"'2020-01-01 10:00:00'", "ts(1577872800,0)"}, tree_case{"'2020'", "'2020'"},
                      tree_case{"'x2020-01-01 10:00:00'", "'x2020-01-01 10:00:00'"},
                      tree_case{"a = 'abc' AND b", "and(=(a, 'abc'), b)"}));

INSTANTIATE_TEST_SUITE_P(
    terms, expression_trees,
    ::testing::Values(
        tree_case{"count(*)", "call count(*)"}, tree_case{"f()", "call f()"},
        tree_case{"F(a, b)", "call f(a, b)"}, tree_case{"f (x)", "call f(x)"}, tree_case{"f(a,)", "f", 1},
        tree_case{"f(,)", "f", 1}, tree_case{"schema.fn(1)", "call schema.fn(u1)"},
        tree_case{"schema . f(x)", "call schema.f(x)"}, tree_case{"t.*", ".(t, *)"}, tree_case{"t.c", "t.c"},
        tree_case{"t . c", ".(t, c)"}, tree_case{"f(x).a.b", ".(.(call f(x), a), b)"},
        tree_case{"f(x).*", ".(call f(x), *)"}, tree_case{"f(x).$Ab", ".(call f(x), $Ab)"},
        tree_case{"$Ab", "$ab"},
        tree_case{"sum(x) OVER (PARTITION BY y ORDER BY z)",
                  "over(call sum(x), \"PARTITION BY y ORDER BY z\")"},
        tree_case{"f(x) OVER ( a )", "over(call f(x), \"a \")"},
        tree_case{"f(x) OVER ()", "over(call f(x), \"\")"},
        tree_case{"f(x) over (ORDER BY f(x))", "over(call f(x), \"ORDER BY f(x)\")"},
        tree_case{"f(x) OVER (ORDER BY f(g(x)))", "call f(x)", 4},
        tree_case{"f(x) overflow(x)", "call f(x)", 4},
        tree_case{"f(x) OVER (w) OVER (v)", "over(over(call f(x), \"w\"), \"v\")"},
        tree_case{"5 OVER (w)", "u5", 1}, tree_case{"IF a > 1 THEN 'x' ELSE 'y'", "if(>(a, u1), 'x', 'y')"},
        tree_case{"IF a THEN b ELSE c + 1", "if(a, b, +(c, u1))"},
        tree_case{"(IF a THEN b ELSE c) + 1", "+((if(a, b, c)), u1)"},
        tree_case{"if(a, b, c)", "call if(a, b, c)"}, tree_case{"IFNULL(a, b)", "call ifnull(a, b)"},
        tree_case{"ifx THEN 1 ELSE 2", "if(x, u1, u2)"}, tree_case{"iffy", "iffy"},
        tree_case{"elsewhere", "elsewhere"}, tree_case{"\"then\"", "then"},
        tree_case{"(SELECT max(v) FROM t IN RANGE(a, b))", "select(call max(v), t)"},
        tree_case{"(select v from t in (a, b))", "select(v, t)"}, tree_case{"(a)", "(a)"},
        tree_case{"ip(10.0.0.1)", "ip(167772161)"}, tree_case{"IP ( 10 . 0 . 0 . 1 )", "ip(167772161)"},
        tree_case{"ip(0.0.1.2)", "ip(258)"}, tree_case{"ip(x)", "call ip(x)"},
        tree_case{"-f(x)", "-(call f(x))"}, tree_case{"NOT t.c", "not(t.c)"},
        tree_case{"f(a AS b)", "call f(as(a, b))"}, tree_case{"doc::JSON->'a'->>0", "doc::JSON->'a'->>0"}));

// A bare column name is read at once; what sends a name to another rule
// (a call, a qualifier, a JSON path, a quoted part, the words IP, IF, THEN
// and ELSE) gives the tree it gave before.
INSTANTIATE_TEST_SUITE_P(
    bare_names, expression_trees,
    ::testing::Values(tree_case{"price", "price"}, tree_case{"Price_2 > 1", ">(Price_2, u1)"},
                      tree_case{"a$b", "a$b"}, tree_case{"_x", "_x"}, tree_case{"thenx", "thenx"},
                      tree_case{"ipsum", "ipsum"}, tree_case{"ip_address = 1", "=(ip_address, u1)"},
                      tree_case{"a\"b\"", "a", 1}, tree_case{"a:b", "a", 1},
                      tree_case{"a::JSON->>'k'", "a::JSON->>'k'"}, tree_case{"a .b", ".(a, b)"},
                      tree_case{"x OVER (w)", "over(x, \"w\")"}, tree_case{"x overt", "x", 1},
                      tree_case{"max (price)", "call max(price)"}, tree_case{"(qty)", "(qty)"},
                      tree_case{"f(a, b c)", "f", 1}, tree_case{"a IN (b, 1)", "a", 1}));

INSTANTIATE_TEST_SUITE_P(
    literals, expression_trees,
    ::testing::Values(
        tree_case{"1.5", "d1.5"}, tree_case{".5", "d0.5"}, tree_case{"5.", "d5"}, tree_case{"1e3", "d1000"},
        tree_case{"1.5E-3", "d0.0015"}, tree_case{"1e+3", "d1000"}, tree_case{"15", "u15"},
        tree_case{"1e", "d1", 1}, tree_case{"1e+", "d1", 1}, tree_case{"nan", "nan"}, tree_case{"inf", "inf"},
        tree_case{"infinity", "infinity"}, tree_case{"18446744073709551615", "u18446744073709551615"},
        tree_case{"18446744073709551616.0", "d1.8446744073709552e+19"}, tree_case{"1e308", "d1e+308"},
        tree_case{"2e308", "dinf"}, tree_case{"1e309", "u1", 1}, tree_case{"1e-614", "d0"},
        tree_case{"1e-615", "u1", 1}, tree_case{"-5", "-(u5)"}, tree_case{"2020 - 1", "-(u2020, u1)"},
        tree_case{"2020", "u2020"}, tree_case{"2020)", "u2020", 4}, tree_case{"2020.5", "d2020.5"},
        tree_case{"2020-01-01", "ts(1577836800,0)"}, tree_case{"2020/01/01", "/(/(u2020, u1), u1)"},
        tree_case{"123", "u123"}, tree_case{"20201", "u20201"}, tree_case{"10s", "dur(0,0,0,10,0)"},
        tree_case{"10 s", "u10", 2}, tree_case{"1.5s", "d1.5", 3}, tree_case{"null", "null"},
        tree_case{"Null", "null"}, tree_case{"nullable", "nullable"}, tree_case{"null$x", "null", 4},
        tree_case{"TRUE", "true"}, tree_case{"false", "false"}, tree_case{"today_total", "today_total"},
        tree_case{"todays", "todays"}, tree_case{"'it\\'s'", "'it's'"}, tree_case{"''", "''"},
        tree_case{"5.x", "d5", 2}, tree_case{"0.000001", "d1e-06"},
        tree_case{"123456789012345678901.5", "d1.2345678901234568e+20"}));

TEST(expression_parser, failures_leave_the_position)
{
    for (std::string_view text :
         {"", "   ", ") a", ".", ".e5", "18446744073709551616", "IF", "then", "then$x", "ELSE"}) {
        const auto result = parse(text);
        EXPECT_FALSE(result.matched) << text;
        EXPECT_FALSE(result.thrown) << text;
        EXPECT_EQ(result.end, 0u) << text;
    }
}

TEST(expression_parser, hard_failures_end_the_parse)
{
    for (std::string_view text :
         {"a LIKE 'abc", "'abc", "ip(10.0)", "t.5", "t. c", "(SELECT v FROM t IN 5)", "a IN FIND(", "'x\\"}) {
        const auto result = parse(text);
        EXPECT_TRUE(result.thrown) << text;
        EXPECT_EQ(result.end, 0u) << text;
    }
    EXPECT_FALSE(parse("(SELECT v FROM t)").matched);
    EXPECT_FALSE(parse("(a, b)").matched);
}

TEST(expression_parser, a_today_word_is_a_timestamp)
{
    const auto result = parse("today()");
    ASSERT_TRUE(result.matched);
    EXPECT_EQ(result.node.kind(), ast::kind::literal);
    EXPECT_EQ(result.end, 7u);
}

TEST(expression_parser, deep_nesting_is_refused_cleanly)
{
    for (const std::string & text :
         {std::string(5000, '(') + "a" + std::string(5000, ')'), std::string(5000, '-') + "a",
          std::string(5000, '+') + "a", "f(" + std::string(3000, '(')}) {
        const auto result = parse(text);
        EXPECT_TRUE(result.thrown);
    }
    // A flat chain of ORs is no nesting: 5 000 of them parse.
    std::string chain = "a";
    for (int i = 0; i < 5000; ++i)
        chain += " OR a";
    const auto flat_chain = parse(chain);
    ASSERT_TRUE(flat_chain.matched);
    EXPECT_EQ(flat_chain.end, chain.size());
    // A chain of sums is nesting once lowered: refused.
    std::string sums = "a";
    for (int i = 0; i < 5000; ++i)
        sums += " + a";
    EXPECT_TRUE(parse(sums).thrown);
    std::string members = "f(x)";
    for (int i = 0; i < 5000; ++i)
        members += " .a";
    EXPECT_TRUE(parse(members).thrown);
    std::string moderate = "a";
    for (int i = 0; i < 1200; ++i)
        moderate += " OR a = 1";
    const auto long_chain = parse(moderate);
    ASSERT_TRUE(long_chain.matched);
    EXPECT_EQ(long_chain.end, moderate.size());
}

// Alternatives that begin alike (IF ... THEN and a call IFX(...), a
// sub-select and a parenthesis) share what they read: nested forty deep they
// parse at once, with the same outcome as shallow ones.
TEST(expression_parser, alike_alternatives_nest_without_rereading)
{
    std::string calls;
    std::string sub_selects;
    for (int i = 0; i < 40; ++i) {
        calls += "IFX(";
        sub_selects += "(SELECT ";
    }
    calls += "a" + std::string(40, ')');
    const auto nested = parse(calls);
    ASSERT_TRUE(nested.matched);
    EXPECT_EQ(nested.end, calls.size());
    std::size_t calls_seen = 0;
    for (auto at = nested.tree.find("call ifx("); at != std::string::npos;
         at = nested.tree.find("call ifx(", at + 1))
        ++calls_seen;
    EXPECT_EQ(calls_seen, 40u);
    EXPECT_LT(parse(calls.substr(0, calls.size() - 1)).end, calls.size() - 1);
    EXPECT_FALSE(parse(sub_selects + "a").matched);
    // IF reads the first letters of IFX: the inner IF takes THEN and ELSE,
    // and the outer one finds none.
    EXPECT_FALSE(parse("IF IFX(IFY(a)) THEN IFZ(b) ELSE c").matched);
    EXPECT_EQ(parse("IF g(f(a)) THEN h(b) ELSE c").tree, "if(call g(call f(a)), call h(b), c)");
}

TEST(expression_parser, two_parses_give_equal_nodes)
{
    const auto first = parse("f(a, 1) + 2.5 * 'x'");
    const auto second = parse("f(a, 1) + 2.5 * 'x'");
    EXPECT_TRUE(ast::equal(first.node, second.node));
    EXPECT_FALSE(ast::equal(first.node, parse("f(a, 1) + 2.5 * 'y'").node));
}

TEST(expression_real, reads_the_specified_forms)
{
    struct row
    {
        std::string_view text;
        std::optional<double> value;
        std::size_t end;
    };
    for (const row & r : {row{"-1.5", -1.5, 4}, row{"+.25", 0.25, 4}, row{"-", std::nullopt, 0},
                          row{"12", std::nullopt, 0}, row{"-0.0", -0.0, 4}, row{"1e2147483648", 1.0, 1},
                          row{"1e-2147483648", std::nullopt, 0}, row{"00012.50", 12.5, 8}}) {
        grammar::parse_context context{r.text, nullptr};
        double value = 0;
        const bool matched = grammar::parse_expression_real(context, value);
        EXPECT_EQ(matched, r.value.has_value()) << r.text;
        if (r.value) {
            EXPECT_EQ(value, *r.value) << r.text;
            EXPECT_EQ(std::signbit(value), std::signbit(*r.value)) << r.text;
        }
        EXPECT_EQ(static_cast<std::size_t>(context.pos - context.first), r.end) << r.text;
    }
}

// Each literal reads as the double it names, as a correctly rounded reader
// gives it: the ends of the double range, the subnormals, halfway cases and
// digits past what 64 bits hold.
TEST(expression_real, reads_the_nearest_double)
{
    for (const std::string_view text : {"2.2250738585072014e-308",
                                        "2.2250738585072011e-308",
                                        "2.2250738585072009e-308",
                                        "2.225073858507201136057409796709131975934819546351645648e-308",
                                        "4.9406564584124654e-324",
                                        "5e-324",
                                        "2.4703282292062328e-324",
                                        "2.4703282292062327e-324",
                                        "1e-323",
                                        "1.7976931348623157e308",
                                        "1.7976931348623158e308",
                                        "179769313486231570000000000000000000000.0e270",
                                        "0.1",
                                        "0.3",
                                        "1.0",
                                        "9007199254740993.0",
                                        "9007199254740992.5",
                                        "9007199254740993.00000000000000000000001",
                                        "1.2345678901234567",
                                        "0.30000000000000004",
                                        "123456789012345678.9",
                                        "1.00000000000000011102230246251565e0",
                                        "8.98846567431158e307",
                                        "4.4501477170144023e-308",
                                        "1e23",
                                        "8.589973e9",
                                        "7.0e-10",
                                        "2.98023223876953125e-8",
                                        ".1e1",
                                        "12345678901234567890123.0e-10"}) {
        grammar::parse_context context{text, nullptr};
        double value = 0;
        ASSERT_TRUE(grammar::parse_expression_real(context, value)) << text;
        EXPECT_EQ(static_cast<std::size_t>(context.pos - context.first), text.size()) << text;
        double expected = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), expected);
        // from_chars calls a literal nearest to 0 out of range; it reads as 0.
        if (parsed.ec == std::errc::result_out_of_range && text.find("e-") != std::string_view::npos)
            expected = 0.0;
        else
            ASSERT_EQ(parsed.ec, std::errc{}) << text;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(expected)) << text;
        const std::string negated = "-" + std::string{text};
        grammar::parse_context negated_context{negated, nullptr};
        ASSERT_TRUE(grammar::parse_expression_real(negated_context, value)) << negated;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(-expected)) << negated;
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
