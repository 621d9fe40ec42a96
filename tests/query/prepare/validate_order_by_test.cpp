#include "query/prepare/validate_order_by.hpp"

#include "query/support/prepared_select.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

struct order_case
{
    std::string statement;
    std::vector<order_stmt> order;
    yvo_error_t code = yvo_e_ok;
    std::string message{};
};

yvo_error_t run(const std::string & text, prerequest & prepared)
{
    const auto statement = test_support::parse_select(text);
    test_support::take_select_list(statement, prepared);
    return validate_order_by{statement, prepared}.execute();
}

TEST(validate_order_by, items_resolve_to_output_positions)
{
    const std::string sub = "(SELECT max(v) FROM u IN RANGE(2024-01-01, +1d))";
    const std::vector<order_case> cases = {
        {"SELECT a, b, c FROM t ORDER BY 1", {{0, false}}},
        {"SELECT a, b, c FROM t ORDER BY 3 DESC, 1", {{2, true}, {0, false}}},
        {"SELECT a, b, c FROM t ORDER BY 4", {}, yvo_e_invalid_query, "Invalid column index 4 in ORDER BY."},
        {"SELECT a, b, c FROM t ORDER BY 0", {}, yvo_e_invalid_query, "Invalid column index 0 in ORDER BY."},
        {"SELECT a, b, c FROM t ORDER BY 2, 0",
         {{1, false}},
         yvo_e_invalid_query,
         "Invalid column index 0 in ORDER BY."},
        {"SELECT a, avg(y) AS x FROM t ORDER BY x DESC", {{1, true}}},
        {"SELECT a, sum(t.y) FROM t ORDER BY sum(y)", {{1, false}}},
        {"SELECT a, sum(t.y) FROM t ORDER BY sum(t.y)", {{1, false}}},
        {"SELECT a, sum(y) FROM t ORDER BY sum(t.y)",
         {},
         yvo_e_invalid_query,
         "All expressions in ORDER BY must be present in SELECT."},
        {"SELECT a, b + 1 FROM t ORDER BY b + 1", {{1, false}}},
        {"SELECT a, b FROM t ORDER BY c",
         {},
         yvo_e_invalid_query,
         "All expressions in ORDER BY must be present in SELECT."},
        {"SELECT a, a FROM t ORDER BY a", {{0, false}}},
        {"SELECT a, " + sub + " FROM t ORDER BY " + sub,
         {},
         yvo_e_invalid_query,
         "ORDER BY sub-query is not supported."},
        {"SELECT a, b FROM t PIVOT ON a ORDER BY 1",
         {},
         yvo_e_invalid_query,
         "ORDER BY index is forbidden when pivoting."},
        {"SELECT a, b FROM t PIVOT ON a ORDER BY 9",
         {},
         yvo_e_invalid_query,
         "ORDER BY index is forbidden when pivoting."},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        EXPECT_EQ(run(c.statement, prepared), c.code) << c.statement;
        EXPECT_EQ(prepared.order_by, c.order) << c.statement;
        EXPECT_EQ(prepared.errors.concat_errors(), c.message) << c.statement;
    }
}

TEST(validate_order_by, a_negative_index_is_shown_as_written)
{
    ast::parsed_select statement = test_support::parse_select("SELECT a, b FROM t ORDER BY 1");
    statement.order_by.front().expr = std::int64_t{-1};
    prerequest prepared;
    test_support::take_select_list(statement, prepared);
    EXPECT_EQ((validate_order_by{statement, prepared}.execute()), yvo_e_invalid_query);
    EXPECT_EQ(prepared.errors.concat_errors(), "Invalid column index -1 in ORDER BY.");
}

TEST(validate_order_by, pivoting_ranks_the_output_columns_it_orders_by)
{
    prerequest prepared;
    ASSERT_EQ(run("SELECT a, max(c) AS b FROM t PIVOT ON a ORDER BY b DESC, a", prepared), yvo_e_ok);
    EXPECT_EQ(prepared.order_by, (std::vector<order_stmt>{{1, true}, {0, false}}));
    ASSERT_EQ(prepared.pivot_order.size(), 2u);
    EXPECT_EQ(prepared.pivot_order.at("a"),
              (std::pair<std::uint64_t, ast::sort_order>{1, ast::sort_order::asc}));
    EXPECT_EQ(prepared.pivot_order.at("b"),
              (std::pair<std::uint64_t, ast::sort_order>{0, ast::sort_order::desc}));

    prerequest plain;
    ASSERT_EQ(run("SELECT a, b FROM t ORDER BY b", plain), yvo_e_ok);
    EXPECT_TRUE(plain.pivot_order.empty());
}

} // namespace YVO_FILE_ID
