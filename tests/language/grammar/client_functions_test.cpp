#include "language/grammar/client_functions.hpp"
#include "language/grammar/over_clause.hpp"

#include "run_rule.hpp"
#include "support/within_bound.hpp"

#include <gtest/gtest.h>

namespace yvo::query::grammar {
namespace YVO_FILE_ID {

using testing::run;

TEST(client_functions, items_keep_their_text_and_alias)
{
    const auto list =
        run<std::list<client_function>>(parse_client_functions, "  sum(x) AS total , t.*, *.c, a, b ,");
    ASSERT_TRUE(list.matched);
    ASSERT_EQ(list.value.size(), 5u);
    auto it = list.value.begin();
    EXPECT_EQ(it->alias, "total");
    EXPECT_EQ(it->text, "sum(x) AS total");
    EXPECT_EQ(it->expression.print(), "sum(x)");
    ++it;
    const auto & star = std::get<identifier>(it->expression.base());
    EXPECT_EQ(star.qualifier, "t");
    EXPECT_EQ(star.name, "*");
    EXPECT_EQ(star.qualifier_id, identifier("t", "x").qualifier_id);
    ++it;
    EXPECT_EQ(std::get<identifier>(it->expression.base()).qualifier, "*");
    EXPECT_EQ(list.end, std::string_view{"  sum(x) AS total , t.*, *.c, a, b"}.size());

    const auto lone = run<client_function>(parse_client_function, "*");
    ASSERT_TRUE(lone.matched);
    EXPECT_EQ(std::get<identifier>(lone.value.expression.base()).name, "*");
    EXPECT_EQ(lone.value.text, "*");
    EXPECT_FALSE(lone.value.column_index.has_value());

    for (std::string_view refused :
         {"* AS y", "t.* AS y", "count(*) AS n", "a AS t.b", "a AS b::json->>'x'", "1s", ""}) {
        const auto item = run<client_function>(parse_client_function, refused);
        EXPECT_FALSE(item.matched) << refused;
        EXPECT_EQ(item.end, 0u) << refused;
    }
    EXPECT_TRUE(run<client_function>(parse_client_function, "count(*)").matched);
}

// Calls whose name begins as IF does (IfI...(), nested without their
// closing parentheses, end as the name of their outer call: at each level
// IF and the call are tried before the name is read. The name so read is
// kept with what it cost, or each level would try the levels below again,
// in time exponential in the depth (a 208-byte item took over a minute).
// A kilobyte of it parses in time of the order of the same calls closed.
TEST(client_functions, nested_calls_left_open_parse_in_time_linear_in_their_size)
{
    constexpr int depth = 22;
    const std::string name = "If" + std::string(43, 'I');
    std::string open;
    for (int i = 0; i < depth; ++i)
        open += name + "(";
    open += "x";
    const std::string closed = open + std::string(depth, ')');
    ASSERT_GE(open.size(), 1000u);

    testing::outcome<std::list<client_function>> items;
    const auto baseline =
        yvo::test::time_of([&] { items = run<std::list<client_function>>(parse_client_functions, closed); });
    EXPECT_FALSE(items.thrown_at.has_value()) << items.description;
    const auto took =
        yvo::test::time_of([&] { items = run<std::list<client_function>>(parse_client_functions, open); });
    ASSERT_TRUE(items.matched);
    ASSERT_EQ(items.value.size(), 1u);
    EXPECT_EQ(items.value.front().text, name);
    EXPECT_EQ(items.end, name.size());
    EXPECT_TRUE(yvo::test::within(
        took, {.baselines = {{.times = 20, .took = baseline, .is = "the same calls closed"}},
               .margin = std::chrono::milliseconds{250}}));
}

TEST(aggregated_table_functions, entries_and_columns)
{
    const auto entry =
        run<aggregated_table_function>(parse_aggregated_table_function, "count(value) OVER $window AS n");
    ASSERT_TRUE(entry.matched);
    EXPECT_EQ(entry.value.expression.print(), "count(value)");
    EXPECT_EQ(entry.value.name, "n");
    const auto stamp = run<aggregated_table_function>(parse_aggregated_table_function,
                                                      "MAX(price) . $timestamp over $WINDOW as t_max");
    ASSERT_TRUE(stamp.matched);
    EXPECT_EQ(stamp.value.expression.print(), "max.$timestamp(price)");
    const auto refused = run<aggregated_table_function>(parse_aggregated_table_function,
                                                        "sum(price).$timestamp OVER $window AS t");
    ASSERT_TRUE(refused.matched);
    EXPECT_EQ(refused.value.expression.print(), "sum");
    EXPECT_EQ(refused.end, 3u);
    const auto broken =
        run<aggregated_table_function>(parse_aggregated_table_function, "max(price).ts OVER $window AS t");
    ASSERT_TRUE(broken.thrown_at.has_value());
    EXPECT_EQ(*broken.thrown_at, 11u);
    const auto list = run<aggregated_table_function_list>(parse_aggregated_table_function_list,
                                                          "price, sum(volume) OVER $window AS v,");
    ASSERT_TRUE(list.matched);
    ASSERT_EQ(list.value.size(), 2u);
    EXPECT_TRUE(list.value.front().name.empty());
    EXPECT_EQ(list.value.back().name, "v");
    EXPECT_FALSE(run<aggregated_table_function_list>(parse_aggregated_table_function_list, "").matched);
}

struct over_case
{
    std::string_view text;
    bool matched;
    std::string_view printed; // prepare_over joined by " "
    std::optional<std::size_t> thrown_at = std::nullopt;
    std::string_view sink = {};
};

std::string joined(const over_clause & over)
{
    std::string out;
    for (const auto & part : prepare_over(over))
        out += (out.empty() ? "" : " ") + part;
    return out;
}

TEST(over_clause_grammar, windows_frames_and_failures)
{
    for (const over_case & c : {
             over_case{"OVER ()", true, ""},
             over_case{"over ( w )", true, "w"},
             over_case{"OVER (\"range\")", true, "range"},
             over_case{"OVER (PARTITION BY a, b)", true, "PARTITION BY a,b"},
             over_case{"OVER (PARTITIONBY a)", true, "PARTITION BY a"},
             over_case{"OVER (RANGE($unbounded, $timestamp))", true, "RANGE($unbounded,$timestamp)"},
             over_case{"OVER (RANGE(-1s, +1s))", true,
                       "RANGE(+0years, +0months, +0days, +0hours, +0minutes, -1seconds.0,+0years, +0months, "
                       "+0days, "
                       "+0hours, +0minutes, +1seconds.0)"},
             over_case{"OVER (rangeW)", false, "", 6, "OVER"},
             over_case{"OVER (PARTITION a)", false, "", 16, "OVER"},
             over_case{"OVER (PARTITION BY a,)", false, "", 21, "OVER"},
             over_case{"OVER (RANGE($unbounded))", false, "", 6, "','"},
             over_case{"OVER (RANGE($UNBOUNDED, $timestamp))", false, "", 6, "OVER"},
             over_case{"OVER (RANGE($unbounded, $unbounded) PARTITION BY a)", false, "", 36, "','"},
             over_case{"OVER x", false, "", 5, "OVER"},
             over_case{"OVERx ()", false, ""},
         }) {
        const auto result = run<over_clause>(parse_over_clause, c.text);
        EXPECT_EQ(result.matched, c.matched) << c.text;
        if (c.matched) {
            EXPECT_EQ(joined(result.value), c.printed) << c.text;
        }
        EXPECT_EQ(result.thrown_at, c.thrown_at) << c.text;
        if (c.thrown_at) {
            EXPECT_EQ(result.sink, c.sink) << c.text;
        }
    }
    const auto offsets =
        run<over_clause>(parse_over_clause, "OVER (PARTITION BY a RANGE($timestamp - 1s, $timestamp + 2s))");
    ASSERT_TRUE(offsets.matched);
    EXPECT_EQ(std::get<range_clause::timestamp_offset>(offsets.value.range.begin).offset.seconds, -1);
    EXPECT_EQ(std::get<range_clause::timestamp_offset>(offsets.value.range.end).offset.seconds, 2);
}

TEST(named_window_grammar, definitions)
{
    const auto defined = run<over_clause>(parse_named_window, "WINDOW w AS (PARTITION BY a)");
    ASSERT_TRUE(defined.matched);
    EXPECT_EQ(defined.value.window_name, "w");
    EXPECT_EQ(defined.value.partition.columns, std::vector<std::string>{"a"});
    const auto no_as = run<over_clause>(parse_named_window, "WINDOW w (PARTITION BY a)");
    // A whole word that fails reports the place before the blanks it skipped.
    EXPECT_EQ(no_as.thrown_at, std::optional<std::size_t>{8});
    EXPECT_EQ(no_as.sink, "AS");
    EXPECT_TRUE(run<over_clause>(parse_named_window, "WINDOW w AS (RANGE($unbounded, $timestamp))").matched);
    const auto glued = run<over_clause>(parse_named_window, "WINDOW w AS (RANGE($unbounded,x))");
    EXPECT_TRUE(glued.thrown_at.has_value());
    EXPECT_EQ(glued.sink, ",");
    EXPECT_FALSE(run<over_clause>(parse_named_window, "  WIN").matched);
    EXPECT_EQ(run<over_clause>(parse_named_window, "  WIN").end, 0u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::query::grammar
#include "language/parse/parse_query.hpp"
