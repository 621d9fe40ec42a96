#include "language/grammar/expression.hpp"
#include "language/parse/ast_builders.hpp"
#include "language/parse/ast_node_parser.hpp"
#include "language/parse/clone.hpp"
#include "language/parse/lower_expression.hpp"
#include "language/parse/reserved.hpp"
#include "language/support/lowering_checks.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace yvo::query {
namespace YVO_FILE_ID {

using testing_support::expect_printed;
using testing_support::parse_whole_node;
using lowering_case = testing_support::printed_case;

std::optional<expression> lower(std::string_view text)
{
    return to_expression(parse_whole_node(text));
}

class expression_lowering : public ::testing::TestWithParam<lowering_case>
{
};

TEST_P(expression_lowering, regroups_recognises_and_prints)
{
    expect_printed(lower(GetParam().text), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    chains, expression_lowering,
    ::testing::Values(
        lowering_case{"2+3*4", "(2+(3*4))"}, lowering_case{"2*3+4", "((2*3)+4)"},
        lowering_case{"a-b+c", "((a-b)+c)"}, lowering_case{"a || b = c", "((a||b)=c)"},
        lowering_case{"a + b & c", "((a+b)&c)"}, lowering_case{"a = b = c", ""},
        lowering_case{"a < b <= c", ""}, lowering_case{"a = 1 AND b = 2", ""},
        lowering_case{"x AT TIME ZONE 'UTC' + 1", "(x AT TIME ZONE 'UTC'+1)"},
        lowering_case{"x + 1 AT TIME ZONE 'UTC'", "(x+1) AT TIME ZONE 'UTC'"}, lowering_case{"-5", "-5"},
        lowering_case{"-(a+b)", "-(a+b)"}, lowering_case{"9223372036854775807", "9223372036854775807"},
        lowering_case{"9223372036854775808", ""}, lowering_case{"true", ""}, lowering_case{"1s", ""},
        lowering_case{"*", ""}, lowering_case{"a AS b", ""}, lowering_case{"a IN (1)", ""},
        lowering_case{"1 + 2.5", "(1+2.500000)"}, lowering_case{"a*b-c", "((a*b)-c)"},
        lowering_case{"NULL", "NULL"},
        lowering_case{"IF a > 1 THEN 'x' ELSE b", "(if (a>1) then 'x' else b)"},
        lowering_case{"ip(1.2.3.4)", ""},
        lowering_case{"(SELECT max(v) FROM t IN RANGE(a, b))", "(SELECT max(v) FROM t IN RANGE (a, b))"},
        lowering_case{"(SELECT v FROM x.t IN RANGE(a, b))", ""},
        lowering_case{"(SELECT v FROM t IN RANGE(1970-01-01, +1min))",
                      "(SELECT v FROM t IN RANGE (1970-01-01T00:00:00.000000000, +0years, +0months, "
                      "+0days, +0hours, +1minutes, +0seconds.0))"},
        lowering_case{"2020-01-01", "2020-01-01T00:00:00.000000000Z"},
        // Conditions are not expressions, negated or not; comparisons are.
        lowering_case{"a ~ 'x'", ""}, lowering_case{"a !~ 'x'", ""}, lowering_case{"a ~* 'x'", ""},
        lowering_case{"a !~* 'x'", ""}, lowering_case{"a LIKE 'x'", ""}, lowering_case{"a NOT LIKE 'x'", ""},
        lowering_case{"a ILIKE 'x'", ""}, lowering_case{"a NOT ILIKE 'x'", ""},
        lowering_case{"a NOT IN (1)", ""}, lowering_case{"a = b", "(a=b)"},
        lowering_case{"a != b", "(a!=b)"}));

// The condition of IF is read as WHERE reads one; result columns have no
// AND, OR, NOT or IS NULL, so it becomes comparisons and nested IFs that hold
// exactly where the condition is TRUE (NOT moved down to the tests).
INSTANTIATE_TEST_SUITE_P(
    if_conditions, expression_lowering,
    ::testing::Values(
        lowering_case{"IF a IS NULL THEN 1 ELSE 2", "(if (if (a=a) then 0 else 1) then 1 else 2)"},
        lowering_case{"IF (a IS NOT NULL) THEN 1 ELSE 2", "(if (a=a) then 1 else 2)"},
        lowering_case{"IF NOT a IS NULL THEN 1 ELSE 2", "(if (a=a) then 1 else 2)"},
        lowering_case{"IF a > 1 OR b > 2 THEN 1 ELSE 2", "(if (if (a>1) then 1 else (b>2)) then 1 else 2)"},
        lowering_case{"IF a > 1 AND b > 2 THEN 1 ELSE 2", "(if (if (a>1) then (b>2) else 0) then 1 else 2)"},
        lowering_case{"IF NOT (a > 1 AND b < 2) THEN 1 ELSE 2",
                      "(if (if (a<=1) then 1 else (b>=2)) then 1 else 2)"},
        lowering_case{"IF NOT (a >= 1 OR b <= 2) THEN 1 ELSE 2",
                      "(if (if (a<1) then (b>2) else 0) then 1 else 2)"},
        lowering_case{"IF NOT a = b THEN 1 ELSE 2", "(if (a!=b) then 1 else 2)"},
        lowering_case{"IF NOT NOT a != b THEN 1 ELSE 2", "(if (a!=b) then 1 else 2)"},
        lowering_case{"IF NOT a THEN 1 ELSE 2", "(if (a=0) then 1 else 2)"},
        lowering_case{"IF a IN (1, 2) THEN 1 ELSE 2", "(if (if (a=1) then 1 else (a=2)) then 1 else 2)"},
        lowering_case{"IF a NOT IN ('x', 'y') THEN 1 ELSE 2",
                      "(if (if (a!='x') then (a!='y') else 0) then 1 else 2)"},
        lowering_case{"IF a BETWEEN 1 AND 5 THEN 1 ELSE 2",
                      "(if (if (a>=1) then (a<=5) else 0) then 1 else 2)"},
        lowering_case{"IF TRUE AND a + 1 > 2 THEN 1 ELSE 2",
                      "(if (if 1 then ((a+1)>2) else 0) then 1 else 2)"},
        // IS NULL tests the arithmetic after the last AND or OR, not the chain before it.
        lowering_case{"IF a > 1 AND b + 1 IS NULL THEN 1 ELSE 2",
                      "(if (if (a>1) then (if ((b+1)=(b+1)) then 0 else 1) else 0) then 1 else 2)"},
        lowering_case{"IF sum(x) IS NULL OR count(x) < 2 THEN 1 ELSE 2",
                      "(if (if (if (sum(x)=sum(x)) then 0 else 1) then 1 else (count(x)<2)) then 1 else 2)"},
        // What result columns cannot test, and logic outside the condition.
        lowering_case{"IF a LIKE 'x%' THEN 1 ELSE 2", ""},
        lowering_case{"IF a > 1 OR b ~ 'x' THEN 1 ELSE 2", ""},
        lowering_case{"IF (a AND b) = 1 THEN 1 ELSE 2", ""}, lowering_case{"IF a THEN b IS NULL ELSE 2", ""},
        lowering_case{"IF a THEN 1 ELSE b OR c", ""}));

INSTANTIATE_TEST_SUITE_P(
    calls, expression_lowering,
    ::testing::Values(
        lowering_case{"count(*)", "count(*)"}, lowering_case{"SUM(x)", "sum(x)"},
        lowering_case{"avg(x)", "arithmetic_mean(x)"},
        lowering_case{"avg(time_weighted(v, t))", "arithmetic_mean(time_weighted(v,t))"},
        lowering_case{"avg(time_weighted(v))", ""}, lowering_case{"count()", ""},
        lowering_case{"row_number(x)", ""}, lowering_case{"max(x).$timestamp", "max.$timestamp(x)"},
        lowering_case{"sum(x).$timestamp", ""}, lowering_case{"x . $timestamp", ""},
        lowering_case{"cast(ts as EPOCH_MS)", "cast(ts as EPOCH_MS)"}, lowering_case{"cast(ts as foo)", ""},
        lowering_case{"cast(ts)", ""}, lowering_case{"lookup(k)", "lookup(k)"},
        lowering_case{"lookup('t', k)", "lookup(('t'||k))"},
        lowering_case{"lookup(k, double)", "lookup(k, DOUBLE)"},
        lowering_case{"lookup(k, string)", "lookup(k, STRING)"}, lowering_case{"lookup(k, 'x')", ""},
        lowering_case{"lookup('t', k, symbol)", "lookup(('t'||k), SYMBOL)"}, lowering_case{"ip(x)", "ip(x)"},
        lowering_case{"log(x, 3)", "log(x,3)"}, lowering_case{"power(x, y)", "power(x,y)"},
        lowering_case{"SQRT(x)", "power(x,0.500000)"}, lowering_case{"cbrt(x)", "power(x,0.333333)"},
        lowering_case{"log2(x)", "log(x,2.000000)"}, lowering_case{"log10(x)", "log(x,10.000000)"},
        lowering_case{"exp(x)", "exp(x)"}, lowering_case{"ln(x)", "ln(x)"},
        lowering_case{"covariance(a, b)", "covariance(a,b)"}, lowering_case{"round(x)", "round(x)"},
        lowering_case{"floor(x, 2)", "floor(x,2)"}, lowering_case{"round(x, -1)", "round(x,-1)"},
        lowering_case{"round(x, 0, inward)", "round(x,0,inward)"},
        lowering_case{"ceil(x, 3, outward)", "round(x,3,outward)"}, lowering_case{"ceiling(x)", "ceil(x)"},
        lowering_case{"round(x, 2147483648)", ""}, lowering_case{"round(x, 1, sideways)", ""},
        lowering_case{"has_value(*)", "has_value(*)"}, lowering_case{"has_no_value(x)", "has_no_value(x)"},
        lowering_case{"has_null(x)", "has_null(x)"}, lowering_case{"has_no_null(x)", "has_no_null(x)"},
        lowering_case{"quantile(x, 0.5)", "quantile(x, 0.5, histogram)"},
        lowering_case{"quantile(x, 0.99, tdigest)", "quantile(x, 0.99, tdigest)"},
        lowering_case{"quantile(x, 1)", ""}, lowering_case{"quantile(x, 1.5)", ""},
        lowering_case{"moving_average(x, 10)", "moving_average(x,10)"},
        lowering_case{"moving_average(x)", ""}, lowering_case{"cumsum(x)", "cumulative_sum(x)"},
        lowering_case{"cumsum(x, 3)", ""}, lowering_case{"macd(x, 12, 26)", "macd(x,12,26)"},
        lowering_case{"macd(x, 1, 2, 3)", ""},
        lowering_case{"ema(x, 10, span)", "exponential_moving_average(x,10,span)"},
        lowering_case{"moving_average(x, 90s)",
                      "moving_average(x,+0years, +0months, +0days, +0hours, +1minutes, +30seconds.0)"},
        lowering_case{"moving_average(x, -1500ms)",
                      "moving_average(x,+0years, +0months, +0days, +0hours, +0minutes, -1seconds.500000000)"},
        lowering_case{"moving_average(x, -5)", ""}, lowering_case{"unknown_fn(x)", ""}));

INSTANTIATE_TEST_SUITE_P(
    windows, expression_lowering,
    ::testing::Values(
        lowering_case{"sum(x) OVER(PARTITION BY a,b RANGE($unbounded,$timestamp))",
                      "sum(x) OVER(PARTITION BY a,b RANGE($unbounded,$timestamp))"},
        lowering_case{"sum(x) OVER (w)", "sum(x) OVER(w)"}, lowering_case{"sum(x) OVER ()", "sum(x) OVER()"},
        lowering_case{"sum(x) OVER (RANGE($timestamp, $unbounded))",
                      "sum(x) OVER(RANGE($timestamp,$unbounded))"},
        lowering_case{"row_number(x) OVER (PARTITION BY a)", "row_number(x) OVER(PARTITION BY a)"},
        lowering_case{"count(*) OVER ()", "count(*) OVER()"},
        lowering_case{"lead(x) OVER ()", "lead(x,NULL)"}, lowering_case{"lag(x, 2, 0) OVER ()", "lag(x,0)"},
        lowering_case{"lead(x, -1) OVER ()", ""}, lowering_case{"lead(x, 1.5) OVER ()", ""},
        lowering_case{"foo(x) OVER ()", ""}, lowering_case{"(x) OVER ()", ""},
        lowering_case{
            "sum(x) OVER (RANGE($timestamp - 1h, $timestamp))",
            "sum(x) OVER(RANGE($timestamp +0years, +0months, +0days, -1hours, +0minutes, +0seconds.0,"
            "$timestamp))"}));

TEST(expression_lowering, a_broken_over_text_is_reported_inside_the_statement)
{
    const std::string_view text = "sum(x) OVER (PARTITION a)";
    const auto node = parse_whole_node(text);
    try {
        (void)to_expression(node);
        FAIL() << "no expectation failure";
    } catch (const grammar::expectation_failure & failure) {
        EXPECT_GE(failure.where(), text.data());
        EXPECT_LE(failure.where(), text.data() + text.size());
        EXPECT_EQ(static_cast<std::size_t>(failure.where() - text.data()), text.find('a', 14));
    }
    // Without a position to report at, the window gives nothing.
    const auto detached = ast::make_window_node(ast::make_call_node("sum", {ast::make_identifier_node("x")}),
                                                "(PARTITION BY a)");
    EXPECT_FALSE(to_expression(detached).has_value());
    EXPECT_FALSE(
        to_expression(ast::make_window_node(ast::make_call_node("sum", {ast::make_identifier_node("x")}),
                                            "PARTITION BY a) junk ("))
            .has_value());
}

TEST(expression_printing, literals_and_special_forms)
{
    EXPECT_EQ(expression{timespec{}}.print(), "1970-01-01T00:00:00.000000000Z");
    EXPECT_EQ((expression{timespec{-1, 999'999'999}}.print()), "1969-12-31T23:59:59.999999999Z");
    EXPECT_EQ(print_duration({0, 0, 0, 90, 0}),
              "+0years, +0months, +0days, +0hours, +1minutes, +30seconds.0");
    EXPECT_EQ(print_duration({1, 2, 3, -3661, 5}),
              "-1years, -2months, -3days, -1hours, -1minutes, -1seconds.-5");
    EXPECT_EQ(expression{-0.125}.print(), "-0.125000");
    EXPECT_EQ(expression{std::numeric_limits<double>::infinity()}.print(), "inf");
    EXPECT_EQ(expression{std::string{"it's"}}.print(), "'it's'");
    EXPECT_EQ(make_unary(cast{static_cast<cast_type>(9)}, identifier{"x"}).print(),
              "cast(x as unknown cast)");
    EXPECT_EQ(make_unary(transformation_op{}, identifier{"x"}).print(), "(x)");
    EXPECT_EQ(make_unary(lookup{static_cast<kernel::column_type>(6)}, identifier{"x"}).print(),
              "lookup(x, UNKNOWN)");
    EXPECT_EQ(make_unary(lookup{static_cast<kernel::column_type>(9)}, identifier{"x"}).print(),
              "lookup(x, 9)");
    EXPECT_EQ(make_unary(agg_timestamp{}, identifier{"x"}).print(), "x.$timestamp");
    EXPECT_EQ(make_unary(aggregation_op{static_cast<aggregation_type>(23)}, identifier{"x"}).print(),
              "unknown(x)");
}

TEST(expression_cloning, a_clone_is_independent_of_its_source)
{
    const auto source = *lower("a + b");
    expression shared = source;
    auto copy = clone(source);
    EXPECT_EQ(copy.print(), "(a+b)");
    std::get<binary_node<plus>>(copy.base()).get().lhs = expression{std::int64_t{5}};
    EXPECT_EQ(copy.print(), "(5+b)");
    EXPECT_EQ(source.print(), "(a+b)");
    // A plain copy shares the node and sees an in-place change.
    std::get<binary_node<plus>>(shared.base()).get().dependencies.push_back(identifier{"a"});
    EXPECT_EQ(get_binary<plus>(source)->dependencies.size(), 1u);
    EXPECT_TRUE(get_binary<plus>(clone(source))->dependencies.empty());

    // Two handles to one node clone into two nodes.
    const expression twice = make_binary(times{}, source, source);
    auto cloned = clone(twice);
    const auto & node = std::get<binary_node<times>>(cloned.base()).get();
    EXPECT_FALSE(
        std::get<binary_node<plus>>(node.lhs.base()).shares(std::get<binary_node<plus>>(node.rhs.base())));

    for (std::string_view text : {"lag(x, 2, 0) OVER (PARTITION BY a)", "moving_average(x, v)",
                                  "x AT TIME ZONE 'UTC'", "(SELECT max(v) FROM t IN RANGE(a, b))",
                                  "round(x, 3, outward)", "IF a THEN b ELSE c", "quantile(x, 0.5)"}) {
        const auto e = *lower(text);
        EXPECT_EQ(clone(e).print(), e.print()) << text;
    }
    auto zoned = *lower("x AT TIME ZONE 'UTC'");
    const auto * fake_zone = reinterpret_cast<const date::time_zone *>(&zoned);
    std::get<unary_node<at_time_zone>>(zoned.base()).get().op.zone_handle = fake_zone;
    EXPECT_EQ(get_unary<at_time_zone>(clone(zoned))->op.zone_handle, fake_zone);
    const auto lag = clone(*lower("lag(x, 2, 0) OVER (PARTITION BY a)"));
    EXPECT_EQ(get_binary<lag_op>(lag)->op.offset, 2u);
    EXPECT_EQ(get_binary<lag_op>(lag)->op.over.partition.columns, std::vector<std::string>{"a"});
}

TEST(native_functions, columns_and_single_aggregations)
{
    native_function out;
    EXPECT_TRUE(get_native_function(*lower("t.a"), out));
    EXPECT_EQ(out.aggregation, aggregation_type::none);
    EXPECT_EQ(out.column.qualifier, "t");
    EXPECT_TRUE(get_native_function(*lower("max(a::json->>'k')"), out));
    EXPECT_EQ(out.aggregation, aggregation_type::max);
    EXPECT_EQ(out.column.json_path.size(), 1u);
    EXPECT_EQ(to_string(out), "max(a::JSON->>'k')");
    const native_function before = out;
    for (std::string_view text : {"max(a + 1)", "a + 1", "1", "max(x) OVER ()"}) {
        EXPECT_FALSE(get_native_function(*lower(text), out)) << text;
        EXPECT_EQ(out, before);
    }
}

// An aggregation of a column takes the column whole, qualifier digest and
// JSON path included, whatever case or form its name was written in.
TEST(native_functions, aggregations_take_their_column_whole)
{
    struct row
    {
        std::string_view text;
        aggregation_type aggregation;
        std::string_view qualifier;
        std::string_view name;
        std::size_t path_steps;
    };
    for (const row & r : {row{"MAX(t.a)", aggregation_type::max, "t", "a", 0},
                          row{"Count(\"Q\".b::json->'k'->>2)", aggregation_type::count, "Q", "b", 2},
                          row{"max.$TIMESTAMP(v)", aggregation_type::max_timestamp, "", "v", 0},
                          row{"avg ( x )", aggregation_type::arithmetic_mean, "", "x", 0},
                          row{"sum(*)", aggregation_type::sum, "", "*", 0}}) {
        native_function out;
        ASSERT_TRUE(get_native_function(*lower(r.text), out)) << r.text;
        EXPECT_EQ(out.aggregation, r.aggregation) << r.text;
        EXPECT_EQ(out.column.qualifier, r.qualifier) << r.text;
        EXPECT_EQ(out.column.qualifier_id, r.qualifier.empty() ? yvo::id{} : compute_alias_id(r.qualifier))
            << r.text;
        EXPECT_EQ(out.column.name, r.name) << r.text;
        EXPECT_EQ(out.column.json_path.size(), r.path_steps) << r.text;
    }
}

TEST(native_functions, constant_test)
{
    struct row
    {
        std::string_view text;
        bool constant;
    };
    for (const row & r :
         {row{"1 + 2", true}, row{"'x'", true}, row{"a", false}, row{"count(a)", false}, row{"a + 1", false},
          row{"$api_version", true}, row{"$server_version + 1", true}, row{"max($server_version)", true},
          row{"t.$api_version", false}, row{"IF a THEN 1 ELSE 2", false}, row{"IF 1 = 1 THEN 1 ELSE 2", true},
          row{"(SELECT v FROM t IN RANGE(a, b))", true}})
        EXPECT_EQ(is_constant(*lower(r.text)), r.constant) << r.text;
}

TEST(expression_lowering, deep_trees_stay_within_the_stack)
{
    std::string text = "a";
    for (int i = 0; i < 1200; ++i)
        text += " + a * 2";
    const auto lowered = lower(text);
    ASSERT_TRUE(lowered.has_value());
    EXPECT_EQ(clone(*lowered).print().size(), lowered->print().size());
    EXPECT_FALSE(is_constant(*lowered));
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
