#include "language/conditions/reduce.hpp"
#include "language/parse/parse_where.hpp"

#include <yvo/error.h>

#include <date/tz.h>
#include <gtest/gtest.h>

namespace yvo::query {
namespace YVO_FILE_ID {

std::string reduced(std::string_view condition)
{
    auto [matched, tree, message] = parse_where("WHERE " + std::string{condition});
    EXPECT_TRUE(matched) << condition << ": " << message;
    return reduce(clone(tree)).print();
}

TEST(constant_folding, folds_what_the_rules_say)
{
    struct row
    {
        std::string_view condition;
        std::string_view printed;
    };
    for (const row & r : {
             row{"1 = 1 AND c > 3", "(c>3)"},
             row{"1 = 2 AND c > 3", "false"},
             row{"c > 3 OR 2 > 1", "true"},
             row{"0 OR c > 3", "(c>3)"},
             row{"NULL = NULL", "true"},
             row{"NULL != NULL", "NULL"},
             row{"NULL < 1", "NULL"},
             row{"NULL + 1", "NULL"},
             row{"1 + NULL", "NULL"},
             row{"NULL || 'a'", "(NULL||'a')"},
             row{"'' = ''", "NULL"},
             row{"'a' != ''", "NULL"},
             row{"'a' < 'b'", "true"},
             row{"'ab' > 'a'", "true"},
             row{"0.1 + 0.2 = 0.3", "false"},
             row{"0.1 + 0.2 != 0.3", "true"},
             row{"0.0 = 5e-324", "false"},
             row{"0.0 = -0.0", "true"},
             row{"1 = 1.0", "true"},
             row{"2 = true", "false"},
             row{"1 = true", "true"},
             row{"-9223372036854775807 - 1 != 1", "NULL"},
             row{"7 / 2", "3"},
             row{"-7 / 2", "-3"},
             row{"-7 % 2", "-1"},
             row{"7 / 0", "-9223372036854775808"},
             row{"7.0 / 0.0", "nan"},
             row{"7 / 0.0", "nan"},
             row{"7.0 / 0", "nan"},
             row{"7.0 / -0.0", "nan"},
             row{"7 % true", "0"},
             row{"7 % false", "-9223372036854775808"},
             row{"5.0 % 3.0", "-1.000000"},
             row{"true + true", "true"},
             row{"true - true", "true"},
             row{"false - true", "false"},
             row{"true * 3", "3"},
             row{"false * 3", "0"},
             row{"true & 3", "1"},
             row{"9223372036854775807 + 1", "-9223372036854775808"},
             row{"'a' || 5", "'a5'"},
             row{"5 || 5", "'55'"},
             row{"-3 || 'x'", "'-3x'"},
             row{"NOT 0", "1"},
             row{"NOT 0.0", "true"},
             row{"NOT ''", "NULL"},
             row{"NOT 1970-01-01", "false"},
             row{"NULL IS NULL", "false"},
             row{"'' IS NULL", "true"},
             // Each table's rows answer a test of $table with their own
             // name: folding it for the whole statement keeps every row.
             row{"$table = 'x'", "($table='x')"},
             row{"$table IN ('a', 'b')", "($table in {\"a\", \"b\"})"},
             row{"$table LIKE 'a%'", "($table~r'a.*')"},
             row{"$table = 'x' OR false", "($table='x')"},
             row{"$table = 'x' AND c", "(($table='x') and c)"},
             row{"'x' = $table", "('x'=$table)"},
             row{"'abc' LIKE 'a%'", "true"},
             row{"'abc' NOT LIKE 'a%'", "false"},
             row{"c LIKE 'a%'", "(c~r'a.*')"},
             row{"NULL AND false", "false"},
             row{"NULL AND true", "NULL"},
             row{"NULL AND NULL", "NULL"},
             row{"NULL OR true", "true"},
             row{"NULL OR false", "NULL"},
             row{"NULL OR 'x'", "true"},
             row{"NULL OR ''", "NULL"},
             row{"5 AND c = 1", "(c=1)"},
             // A comparison with NULL is unknown, and so is its NOT: false
             // there made NOT keep every row.
             row{"NOT (NULL > 1)", "NULL"},
             row{"NOT (1 <= NULL)", "NULL"},
             row{"NOT (NULL = NULL)", "false"},
             row{"NOT (7.0 / 0.0 > 1)", "NULL"},
             row{"NOT (7.0 / -0.0 = 1)", "NULL"},
             row{"NOT ('' < 'a')", "NULL"},
             row{"NOT (NULL > 1 AND NULL < 2)", "NULL"},
             row{"NOT (NULL > 1 OR 2 < 1)", "NULL"},
             row{"NOT (NULL > 1 AND 2 < 1)", "true"},
             row{"NOT (NULL > 1 OR 1 < 2)", "false"},
             row{"NOT (NULL > 1) AND c > 3", "(NULL and (c>3))"},
             row{"NOT (7.0 / 0.0)", "NULL"},
             row{"CAST(1970-01-01 AS EPOCH_S)", "0"},
             row{"-(-5)", "5"},
             row{"c", "c"},
             row{"c IN (1, 2)", "(c in {1, 2})"},
             row{"1 IN (1, 2)", "(1 in {1, 2})"},
             row{"a = 1 AND (2 > 1 OR b)", "(a=1)"},
         })
        EXPECT_EQ(reduced(r.condition), r.printed) << r.condition;
}

// The int64 NULL that arithmetic makes (a result of exactly -2^63, a
// division or a remainder by zero) stays NULL through every operator and is
// unknown as a condition, as the select list and the nodes compute it: taken
// as the number it is stored as, 1 / (9223372036854775807 + 1) was 0, and a
// DELETE removed the rows equal to it.
TEST(constant_folding, the_int64_null_of_arithmetic_stays_null)
{
    struct row
    {
        std::string_view condition;
        std::string_view printed;
    };
    for (const row & r : {
             row{"1 / (9223372036854775807 + 1)", "-9223372036854775808"},
             row{"(9223372036854775807 + 1) / -1", "-9223372036854775808"},
             row{"5 % (9223372036854775807 + 1)", "-9223372036854775808"},
             row{"(0 % 0) + 18", "-9223372036854775808"},
             row{"18 - (7 / 0)", "-9223372036854775808"},
             row{"(7 / 0) * 0", "-9223372036854775808"},
             row{"(7 / 0) & 1", "-9223372036854775808"},
             row{"true + (7 / 0)", "-9223372036854775808"},
             row{"(7 / 0) * 1.5", "nan"},
             row{"2.5 - (7 % 0)", "nan"},
             row{"-(7 / 0)", "-9223372036854775808"},
             row{"a = 1 / (9223372036854775807 + 1)", "(a=-9223372036854775808)"},
             row{"NOT (v = (0 % 0) + 18)", "not (v=-9223372036854775808)"},
             row{"(0 % 0) + 18 = 18", "NULL"},
             row{"NOT ((0 % 0) + 18 = 18)", "NULL"},
             row{"NOT (0 % 0)", "NULL"},
             row{"NOT NOT (0 % 0)", "NULL"},
             row{"(0 % 0) + 18 IS NULL", "true"},
             row{"(0 % 0) OR c > 3", "(-9223372036854775808 or (c>3))"},
             row{"(0 % 0) AND c > 3", "(-9223372036854775808 and (c>3))"},
             row{"(0 % 0) OR true", "true"},
             row{"(0 % 0) AND false", "false"},
             row{"(0 % 0) AND true", "-9223372036854775808"},
             row{"(0 % 0) OR NULL", "NULL"},
             row{"(7 / 0) || 'a'", "(-9223372036854775808||'a')"},
         })
        EXPECT_EQ(reduced(r.condition), r.printed) << r.condition;
}

TEST(constant_folding, casts_and_zones_of_constant_timestamps)
{
    auto cast_of = [](timespec t, cast_type unit) {
        return reduce(make_condition(cast{unit}, conditional_expression{t})).print();
    };
    EXPECT_EQ(cast_of({1, 500'000'000}, cast_type::epoch_ms), "1500");
    EXPECT_EQ(cast_of({1, 500'000'000}, cast_type::epoch_s), "1");
    EXPECT_EQ(cast_of({-2, 500'000'000}, cast_type::epoch_s), "-1");
    EXPECT_THROW((void)cast_of({1, 0}, static_cast<cast_type>(9)), yvo_error_t);

    const timespec null_time = timespec::null();
    const auto stays_null =
        reduce(make_condition(at_time_zone{"UTC", nullptr}, conditional_expression{null_time}));
    EXPECT_TRUE(std::holds_alternative<timespec>(stays_null.base()));
}

// The null time is a NULL constant as the NULL literal is: a comparison with
// it is unknown, not false, so that its NOT selects nothing either (a false
// would make NOT keep every row), and AND and OR over it stay three-valued.
TEST(constant_folding, a_comparison_with_the_null_time_is_unknown)
{
    const conditional_expression null_time{timespec::null()};
    const conditional_expression noon{timespec{1'704'110'400, 0}};
    const auto is_unknown = [](const conditional_expression & folded) {
        return std::holds_alternative<null_value>(folded.base());
    };
    const conditional_expression comparisons[] = {
        make_condition(equal{}, null_time, noon),
        make_condition(not_equal{}, noon, null_time),
        make_condition(less{}, null_time, noon),
        make_condition(greater_equal{}, noon, null_time),
        make_condition(less_equal{}, null_time, null_time),
    };
    for (const auto & comparison : comparisons) {
        EXPECT_TRUE(is_unknown(reduce(clone(comparison)))) << comparison.print();
        EXPECT_TRUE(is_unknown(reduce(make_condition(not_{}, clone(comparison))))) << comparison.print();
        // Unknown AND false is false, unknown OR true is true; the others stay
        // unknown.
        EXPECT_EQ(reduce(make_condition(and_{}, clone(comparison), conditional_expression{false})),
                  conditional_expression{false});
        EXPECT_EQ(reduce(make_condition(or_{}, clone(comparison), conditional_expression{true})),
                  conditional_expression{true});
        EXPECT_TRUE(
            is_unknown(reduce(make_condition(or_{}, clone(comparison), conditional_expression{false}))))
            << comparison.print();
    }
}

TEST(constant_folding, a_constant_time_in_a_zone_after_the_listed_years)
{
    // 2038-07-01T12:00Z is 08:00 in New York's summer time, 14:00 in Paris'.
    const timespec noon_2038{2161598400, 0};
    const struct
    {
        const char * zone;
        std::int64_t offset;
    } cases[] = {{"America/New_York", -4 * 3600}, {"Europe/Paris", 2 * 3600}, {"Asia/Tokyo", 9 * 3600}};
    for (const auto & c : cases) {
        const auto folded = reduce(make_condition(at_time_zone{c.zone, date::locate_zone(c.zone)},
                                                  conditional_expression{noon_2038}));
        EXPECT_EQ(folded, conditional_expression{(timespec{noon_2038.tv_sec + c.offset, 0})}) << c.zone;
    }
}

TEST(constant_folding, twice_is_once)
{
    auto [matched, tree, message] = parse_where("WHERE 1 = 1 AND (c > 1 + 2 OR NULL) AND NOT d");
    ASSERT_TRUE(matched);
    const auto once = reduce(clone(tree));
    EXPECT_EQ(reduce(clone(once)), once);
    EXPECT_EQ(once.print(), "(((c>3) or NULL) and not d)");
}

} // namespace YVO_FILE_ID
} // namespace yvo::query

namespace yvo::query {
namespace YVO_FILE_ID {

TEST(dependency_lists, sorted_distinct_columns_per_node)
{
    auto [matched, tree, message] = parse_where("WHERE b < 2 AND a = 1 OR b > 3");
    ASSERT_TRUE(matched);
    const auto names = [](const dependency_list & list) {
        std::string out;
        for (const auto & column : list)
            out += column.str() + ";";
        return out;
    };
    EXPECT_TRUE(list_dependencies(tree).empty());
    EXPECT_EQ(names(update_dependencies(tree)), "a;b;");
    EXPECT_EQ(names(list_dependencies(tree)), "a;b;");
    const auto * root = get_binary<or_>(tree);
    EXPECT_EQ(names(list_dependencies(root->lhs)), "a;b;");
    EXPECT_EQ(names(list_dependencies(root->rhs)), "b;");
    EXPECT_EQ(names(update_dependencies(tree)), "a;b;");

    auto [ok, mixed, text] = parse_where(
        "WHERE u.a = t.z AND c = 1 AND c::json->'k'->>0 = 1 AND avg(d) > 3 AND e IN FIND(tag='x')");
    ASSERT_TRUE(ok);
    EXPECT_EQ(names(update_dependencies(mixed)), "c;c::JSON->'k'->>0;d;e;t.z;u.a;");
    conditional_expression literals = make_condition(plus{}, std::int64_t{1}, std::int64_t{2});
    EXPECT_TRUE(update_dependencies(literals).empty());
    EXPECT_TRUE(list_dependencies(literals).empty());

    dependency_list node{identifier{"b"}};
    add_dependencies(node, {identifier{"c"}, identifier{"a"}});
    EXPECT_EQ(names(node), "a;b;c;");
    add_dependencies(node, {identifier{"b"}});
    EXPECT_EQ(node.size(), 3u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::query

#include "language/conditions/condition_builder.hpp"
#include "language/parse/ast_node_parser.hpp"
#include "language/parse/lower_expression.hpp"

namespace yvo::query {
namespace YVO_FILE_ID {

std::optional<conditional_expression> from_value(std::string_view text)
{
    ast_node_parser parser{nullptr};
    ast::node node;
    const char * first = text.data();
    EXPECT_TRUE(parser.parse(first, text.data() + text.size(), node)) << text;
    const auto lowered = to_expression(node);
    EXPECT_TRUE(lowered.has_value()) << text;
    return to_conditional_expression(*lowered);
}

TEST(condition_builder, converts_value_expressions)
{
    for (const auto & [text, printed] : std::vector<std::pair<std::string_view, std::string_view>>{
             {"price * 2 > 10", "((price*2)>10)"},
             {"-price", "-price"},
             {"sum(price)", "sum(price)"},
             {"'a' || x", "('a'||x)"},
             {"cast(ts as epoch_ms)", "cast(ts as EPOCH_MS)"},
             {"max(x).$timestamp", "max.$timestamp(x)"},
             {"x AT TIME ZONE 'UTC'", "x AT TIME ZONE 'UTC'"},
             {"1 + lookup(k)", ""},
             {"sum(x) OVER ()", ""},
             {"quantile(x, 0.5)", ""},
             {"IF a THEN b ELSE c", ""},
             {"(SELECT v FROM t IN RANGE(a, b)) + 1", ""},
         }) {
        const auto converted = from_value(text);
        if (printed.empty())
            EXPECT_FALSE(converted.has_value()) << text;
        else {
            ASSERT_TRUE(converted.has_value()) << text;
            EXPECT_EQ(converted->print(), printed) << text;
        }
    }
}

TEST(condition_builder, search_and_replace_whole_subtrees)
{
    auto [matched, having, message] = parse_where("WHERE sum(price) > 10 and count(price) > 2");
    ASSERT_TRUE(matched);
    const auto what = *from_value("sum(price)");
    const conditional_expression total{identifier{"total"}};
    const auto replaced = search_and_replace(having, what, total);
    EXPECT_EQ(replaced.print(), "((total>10) and (count(price)>2))");
    EXPECT_FALSE(get_binary<and_>(replaced)->rhs.index() == 0);
    EXPECT_FALSE(std::get<condition_binary<greater>>(get_binary<and_>(replaced)->rhs.base())
                     .shares(std::get<condition_binary<greater>>(get_binary<and_>(having)->rhs.base())));
    EXPECT_EQ(search_and_replace(having, having, total), total);

    auto [ok, x_only, text] = parse_where("WHERE x = 1");
    const auto x = conditional_expression{identifier{"x"}};
    const auto x_plus_one = make_condition(plus{}, x, std::int64_t{1});
    EXPECT_EQ(search_and_replace(x_only, x, x_plus_one).print(), "((x+1)=1)");
    const conditional_expression nan{std::nan("")};
    auto [ok2, with_nan, text2] = parse_where("WHERE x = 1");
    EXPECT_EQ(search_and_replace(with_nan, nan, total), with_nan);
    auto [ok3, ci, text3] = parse_where("WHERE x ~ 'a'");
    auto [ok4, cs, text4] = parse_where("WHERE x ~* 'a'");
    EXPECT_FALSE(ci == cs);
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
