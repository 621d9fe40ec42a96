#include "query/prepare/expand_named_window.hpp"

#include "query/support/prepared_select.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

over_clause window(std::string name, std::vector<std::string> partition, range_clause range = {})
{
    return over_clause{std::move(name), partition_clause{std::move(partition)}, range};
}

expression windowed(over_clause over, expression operand = identifier{"x"})
{
    return make_unary(window_op{aggregation_type::sum, std::move(over)}, std::move(operand));
}

const over_clause & over_of(const expression & node)
{
    return get_unary<window_op>(node)->op.over;
}

struct prepared_windows
{
    ast::parsed_select statement;
    prerequest prepared;

    prepared_windows(std::vector<expression> items, std::vector<over_clause> named)
    {
        statement.named_windows = std::move(named);
        for (auto & item : items)
            statement.select_list.emplace_back(std::move(item), std::string{}, std::string{"item"});
        test_support::take_select_list(statement, prepared);
    }

    yvo_error_t run() { return expand_named_window{statement, prepared}.execute(); }
    const expression & item(std::size_t index) const
    {
        return std::next(prepared.client_functions.begin(), index)->expression;
    }
};

TEST(expand_named_window, a_reference_takes_the_first_definition_of_its_name)
{
    range_clause hour;
    hour.begin = range_clause::timestamp_offset{time::duration{.seconds = -3600}};
    prepared_windows p{{windowed(window("w", {"stale"})), windowed(window("", {"a"})), identifier{"y"},
                        identifier{"a"}, identifier{"b"}},
                       {window("v", {"v"}), window("w", {"a", "b"}, hour), window("w", {"c"})}};
    ASSERT_EQ(p.run(), yvo_e_ok);
    EXPECT_EQ(over_of(p.item(0)), window("w", {"a", "b"}, hour));
    EXPECT_EQ(over_of(p.item(1)), window("", {"a"}));
    // The parsed statement keeps its own clause.
    EXPECT_EQ(over_of(p.statement.select_list.front().expression), window("w", {"stale"}));
}

TEST(expand_named_window, names_match_case_sensitively)
{
    prepared_windows p{{identifier{"y"}, windowed(window("W", {}))}, {window("w", {"a"})}};
    EXPECT_EQ(p.run(), yvo_e_invalid_argument);
    EXPECT_EQ(p.prepared.errors.concat_errors(), "Window 'W' referenced but not defined.");
}

TEST(expand_named_window, only_the_outer_window_functions_of_the_select_list)
{
    // The window function inside another's operand is left as written; so
    // is a select list without references, whatever the WINDOW clause holds.
    prepared_windows p{{windowed(window("w", {}), windowed(window("nosuch", {}))), identifier{"a"}},
                       {window("w", {"a"})}};
    ASSERT_EQ(p.run(), yvo_e_ok);
    EXPECT_EQ(over_of(p.item(0)), window("w", {"a"}));
    EXPECT_EQ(over_of(get_unary<window_op>(p.item(0))->operand), window("nosuch", {}));

    prepared_windows none{{identifier{"y"}, make_binary(plus{}, identifier{"y"}, std::int64_t{1})},
                          {window("w", {"a"})}};
    EXPECT_EQ(none.run(), yvo_e_ok);
    EXPECT_TRUE(none.prepared.errors.messages.empty());

    prepared_windows inside{
        {make_binary(plus{}, std::int64_t{1}, windowed(window("w", {}))), identifier{"a"}},
        {window("w", {"a"})}};
    ASSERT_EQ(inside.run(), yvo_e_ok);
    EXPECT_EQ(over_of(get_binary<plus>(inside.item(0))->rhs), window("w", {"a"}));
}

TEST(expand_named_window, parsed_references_expand)
{
    ast::parsed_select statement =
        test_support::parse_select("SELECT x, sum(y) OVER (w) FROM t WINDOW w AS (PARTITION BY x)");
    prerequest prepared;
    test_support::take_select_list(statement, prepared);
    ASSERT_EQ((expand_named_window{statement, prepared}.execute()), yvo_e_ok);
    const auto & over = over_of(std::next(prepared.client_functions.begin())->expression);
    EXPECT_EQ(over.partition.columns, (std::vector<std::string>{"x"}));
}

TEST(expand_named_window, lead_and_lag_take_the_named_window)
{
    ast::parsed_select statement = test_support::parse_select(
        "SELECT x, city, lead(x, 1, -1) OVER (w), lag(x) OVER (w) FROM t WINDOW w AS (PARTITION BY city)");
    prerequest prepared;
    test_support::take_select_list(statement, prepared);
    ASSERT_EQ((expand_named_window{statement, prepared}.execute()), yvo_e_ok);
    const auto & lead = get_binary<lead_op>(std::next(prepared.client_functions.begin(), 2)->expression)->op;
    const auto & lag = get_binary<lag_op>(std::next(prepared.client_functions.begin(), 3)->expression)->op;
    EXPECT_EQ(lead.over.partition.columns, (std::vector<std::string>{"city"}));
    EXPECT_EQ(lag.over.partition.columns, (std::vector<std::string>{"city"}));

    ast::parsed_select undefined = test_support::parse_select("SELECT lag(x) OVER (nosuch) FROM t");
    prerequest refused;
    test_support::take_select_list(undefined, refused);
    EXPECT_EQ((expand_named_window{undefined, refused}.execute()), yvo_e_invalid_argument);
    EXPECT_EQ(refused.errors.concat_errors(), "Window 'nosuch' referenced but not defined.");
}

// A named window partitions by columns of the select list, as a window
// written in place does: the rows carry no other column to partition by.
TEST(expand_named_window, a_named_partition_must_be_selected)
{
    for (const char * text : {"SELECT x, sum(x) OVER (w) FROM t WINDOW w AS (PARTITION BY city)",
                              "SELECT x, lag(x) OVER (w) FROM t WINDOW w AS (PARTITION BY x, city)",
                              "SELECT x, lead(x, 2) OVER (w) FROM t WINDOW w AS (PARTITION BY city)"}) {
        ast::parsed_select statement = test_support::parse_select(text);
        prerequest prepared;
        test_support::take_select_list(statement, prepared);
        EXPECT_EQ((expand_named_window{statement, prepared}.execute()), yvo_e_invalid_query) << text;
        EXPECT_EQ(prepared.errors.concat_errors(),
                  "PARTITION BY column 'city' is not present in SELECT clause.")
            << text;
    }
    ast::parsed_select aliased = test_support::parse_select(
        "SELECT x AS city, lag(x) OVER (w) FROM t WINDOW w AS (PARTITION BY city)");
    prerequest prepared;
    test_support::take_select_list(aliased, prepared);
    EXPECT_EQ((expand_named_window{aliased, prepared}.execute()), yvo_e_ok);
}

} // namespace YVO_FILE_ID
