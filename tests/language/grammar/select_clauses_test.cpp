#include "language/grammar/condition.hpp"
#include "language/grammar/group_by.hpp"
#include "language/grammar/order_by.hpp"
#include "language/grammar/restrict_to.hpp"
#include "language/parse/reserved.hpp"
#include "run_rule.hpp"

#include <gtest/gtest.h>

namespace yvo::query::grammar {
namespace YVO_FILE_ID {

using testing::run;

constexpr std::string_view condition_text = "[NOT] condition [AND or OR condition ...]";
constexpr std::string_view group_by_text = "any of duration, column_name, with_day_start(time-of-day, "
                                           "duration), with_start(AS RANGE, duration), ...";

struct failure
{
    std::string_view text;
    std::size_t at;
    std::string_view sink;
};

template <typename Value, typename Rule> void expect_failures(Rule rule, std::initializer_list<failure> cases)
{
    for (const auto & c : cases) {
        const auto got = run<Value>(rule, c.text);
        ASSERT_TRUE(got.thrown_at) << c.text;
        EXPECT_EQ(*got.thrown_at, c.at) << c.text;
        EXPECT_EQ(got.sink, c.sink) << c.text;
    }
}

template <typename Value, typename Rule>
void expect_absent(Rule rule, std::initializer_list<std::string_view> texts)
{
    for (auto text : texts) {
        const auto got = run<Value>(rule, text);
        EXPECT_FALSE(got.matched) << text;
        EXPECT_FALSE(got.thrown_at) << text;
        EXPECT_EQ(got.end, 0u) << text;
        EXPECT_EQ(got.sink, "") << text;
    }
}

TEST(filter_clauses, keyword_then_a_required_condition)
{
    for (auto rule : {parse_where_clause, parse_prewhere_clause, parse_having_clause}) {
        expect_absent<conditional_expression>(rule, {"x > 1", "WHEREx > 1", "PRE WHERE x > 1", "HAVINGS x"});
    }
    const auto where = run<conditional_expression>(parse_where_clause, "where\t(x > 1)");
    ASSERT_TRUE(where.matched);
    EXPECT_EQ(where.value.print(), "(x>1)");
    EXPECT_TRUE(run<conditional_expression>(parse_prewhere_clause, "PreWhere x = 1").matched);
    EXPECT_TRUE(run<conditional_expression>(parse_having_clause, "HAVING max(x) > 1").matched);
    EXPECT_FALSE(run<conditional_expression>(parse_where_clause, "PREWHERE x = 1").matched);
    expect_failures<conditional_expression>(parse_having_clause,
                                            {{"HAVING", 6, condition_text}, {"HAVING  ", 8, condition_text}});
}

TEST(order_by, reads_items_with_directions)
{
    const auto got = run<std::vector<ast::order_by_clause>>(parse_order_by_clause,
                                                            "ORDER BY a, b + 1 desc, max(c) ASC, 3");
    ASSERT_TRUE(got.matched);
    ASSERT_EQ(got.value.size(), 4u);
    const std::pair<std::string, ast::sort_order> expected[] = {{"a", ast::sort_order::asc},
                                                                {"(b+1)", ast::sort_order::desc},
                                                                {"max(c)", ast::sort_order::asc},
                                                                {"3", ast::sort_order::asc}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got.value[i].expr.print(), expected[i].first);
        EXPECT_EQ(got.value[i].order, expected[i].second);
    }

    const auto descending =
        run<std::vector<ast::order_by_clause>>(parse_order_by_clause, "order\n by x DESCENDING");
    ASSERT_TRUE(descending.matched);
    EXPECT_EQ(descending.value.front().order, ast::sort_order::desc);
    EXPECT_EQ(descending.end, 16u);

    const auto trailing = run<std::vector<ast::order_by_clause>>(parse_order_by_clause, "ORDER BY a ,");
    ASSERT_TRUE(trailing.matched);
    EXPECT_EQ(trailing.end, 11u);

    expect_absent<std::vector<ast::order_by_clause>>(parse_order_by_clause, {"ORDERBY a", "a"});
    expect_failures<std::vector<ast::order_by_clause>>(
        parse_order_by_clause,
        {{"ORDER", 5, "BY"}, {"ORDER BYx", 5, "BY"}, {"ORDER BY", 8, "column_name [ASC or DESC], ..."}});
}

TEST(restrict_to, reads_restriction_column_and_by_list)
{
    using kernel::restriction_type;
    struct accepted
    {
        std::string_view text;
        restriction_type restriction;
    };
    const accepted cases[] = {
        {"RESTRICT TO first(a)", restriction_type::first},
        {"restrict to LAST ( a )", restriction_type::last},
        {"RESTRICT TO Min(a)", restriction_type::min},
        {"RESTRICT TO max(a)", restriction_type::max},
        {"RESTRICT TO abs_min(a)", restriction_type::abs_min},
        {"RESTRICT TO ABS_MAX(a)", restriction_type::abs_max},
    };
    for (const auto & c : cases) {
        const auto got = run<restrict_to_clause>(parse_restrict_to_clause, c.text);
        ASSERT_TRUE(got.matched) << c.text;
        EXPECT_EQ(got.value.restriction, c.restriction) << c.text;
        EXPECT_EQ(got.value.column, identifier{std::string{"a"}}) << c.text;
        EXPECT_EQ(got.value.by_columns,
                  (std::vector<identifier>{reserved::identifier::table, reserved::identifier::timestamp}))
            << c.text;
    }
    EXPECT_EQ(static_cast<int>(restriction_type::abs_min), 16);
    EXPECT_EQ(static_cast<int>(restriction_type::none), 21);

    const auto by = run<restrict_to_clause>(parse_restrict_to_clause, "RESTRICT TO first(t.a) BY b, c");
    ASSERT_TRUE(by.matched);
    EXPECT_EQ(by.value.column, (identifier{"t", "a"}));
    EXPECT_EQ(by.value.by_columns,
              (std::vector<identifier>{identifier{std::string{"b"}}, identifier{std::string{"c"}}}));

    expect_absent<restrict_to_clause>(parse_restrict_to_clause, {"RESTRICTTO first(a)", "first(a)"});
    constexpr std::string_view text = "restriction(column_name)";
    expect_failures<restrict_to_clause>(parse_restrict_to_clause, {{"RESTRICT", 8, "TO"},
                                                                   {"RESTRICT TO avg(a)", 12, text},
                                                                   {"RESTRICT TO (a)", 12, text},
                                                                   {"RESTRICT TO firstx(a)", 12, text},
                                                                   {"RESTRICT TO first(a", 19, text},
                                                                   {"RESTRICT TO first()", 18, text},
                                                                   {"RESTRICT TO first(a) BY", 23, text},
                                                                   {"RESTRICT TO first(a) BY 1", 23, text}});
}

TEST(group_by, reads_the_four_kinds_of_items)
{
    const auto got = run<ast::group_by_list>(
        parse_group_by_clause,
        "group\tBY 1d, sym, WITH_START (AS RANGE , 1d ), with_day_start(08:30, 1h), sym::json->'a'->>'b'");
    ASSERT_TRUE(got.matched) << got.sink;
    ASSERT_EQ(got.value.size(), 5u);
    EXPECT_EQ(std::get<time::duration>(got.value[0]), (time::duration{0, 0, 1, 0, 0}));
    EXPECT_EQ(std::get<identifier>(got.value[1]), identifier{std::string{"sym"}});
    const auto & start = std::get<ast::duration_with_start>(got.value[2]);
    EXPECT_EQ(start.start_time, time::duration_with_start::as_range);
    EXPECT_EQ(start.start_time.time_since_epoch().count(), INT64_MAX);
    const auto & day_start = std::get<ast::duration_with_day_start>(got.value[3]);
    EXPECT_EQ(day_start.start_time.time_since_epoch().count(), 30'600'000'000'000);
    EXPECT_EQ(day_start.group_duration, (time::duration{0, 0, 0, 3600, 0}));
    EXPECT_EQ(std::get<identifier>(got.value[4]).json_path.size(), 2u);

    const auto trailing = run<ast::group_by_list>(parse_group_by_clause, "GROUP BY sym,");
    ASSERT_TRUE(trailing.matched);
    EXPECT_EQ(trailing.value.size(), 1u);
    EXPECT_EQ(trailing.end, 12u);
    EXPECT_EQ(
        std::get<identifier>(run<ast::group_by_list>(parse_group_by_clause, "GROUP BY with_starts").value[0])
            .name,
        "with_starts");

    expect_absent<ast::group_by_list>(parse_group_by_clause, {"GROUPBY a", "a"});
    expect_failures<ast::group_by_list>(
        parse_group_by_clause, {{"GROUP", 5, "BY"},
                                {"GROUP BYsym", 5, "BY"},
                                {"GROUP BY", 8, group_by_text},
                                {"GROUP BY WITH_START 1d", 20, "'('"},
                                {"GROUP BY with_start", 19, "'('"},
                                {"GROUP BY WITH_START(10 : 00, 1d)", 20, "start time or AS RANGE"},
                                {"GROUP BY WITH_START(ASRANGE, 1d)", 20, "start time or AS RANGE"},
                                {"GROUP BY WITH_START(2021-01-01, 1d)", 20, "start time or AS RANGE"},
                                {"GROUP BY WITH_START(AS, 1d)", 22, "RANGE"},
                                {"GROUP BY WITH_START(AS RANGE 1d)", 29, "','"},
                                {"GROUP BY WITH_START(AS RANGE, )", 30, "duration"},
                                {"GROUP BY WITH_START(AS RANGE, 1d", 32, "')'"}});
    EXPECT_TRUE(
        run<ast::group_by_list>(parse_group_by_clause, "GROUP BY WITH_START(10:00:00., 1h)").thrown_at);
}

} // namespace YVO_FILE_ID
} // namespace yvo::query::grammar
