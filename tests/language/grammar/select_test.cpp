#include "language/parse/default_time_ranges.hpp"
#include "statement_test_support.hpp"

namespace yvo::query {
namespace YVO_FILE_ID {

using testing::expected;
using testing::failure_of;
using testing::parse_as;
using testing::source_names;
using strings = std::vector<std::string>;

TEST(select_statement, fills_every_clause_in_order)
{
    const auto select = parse_as<ast::parsed_select>(
        "select a, max(b) AS m From t1 AS x, db.t2 LEFT ASOF JOIN t3 "
        "in RANGE(2021-01-01, +1d) PREWHERE a > 0 WHERE b < 1 RESTRICT TO last(a) "
        "GROUP BY 1h, a INTERPOLATE(method=LINEAR) PIVOT ON c HAVING max(b) > 2 "
        "WINDOW w1 AS (PARTITION BY a), WINDOW w2 AS (PARTITION BY b) ORDER BY a DESC lImIt 10 OFFSET 007");
    ASSERT_EQ(select.select_list.size(), 2u);
    EXPECT_EQ(select.select_list.back().alias, "m");
    EXPECT_EQ(select.from.type, join_type::left);
    EXPECT_EQ(source_names(select.from.left_tables), (strings{"t1/x", "db.t2/"}));
    EXPECT_EQ(source_names(select.from.right_tables), strings{"t3/"});
    ASSERT_EQ(select.time_ranges.ranges.size(), 1u);
    EXPECT_EQ(select.time_ranges.ranges.front().begin.tv_sec, 1'609'459'200);
    EXPECT_EQ(select.prewhere.print(), "(a>0)");
    EXPECT_EQ(select.where.print(), "(b<1)");
    EXPECT_EQ(select.restrict_to.restriction, kernel::restriction_type::last);
    EXPECT_EQ(select.group_by.size(), 2u);
    ASSERT_TRUE(select.interpolation);
    EXPECT_EQ(select.interpolation->method, interpolation_type::linear);
    ASSERT_TRUE(select.pivot);
    EXPECT_EQ(select.pivot->expression.print(), "c");
    EXPECT_NE(select.having, conditional_expression{true});
    ASSERT_EQ(select.named_windows.size(), 2u);
    EXPECT_EQ(select.named_windows[1].window_name, "w2");
    ASSERT_EQ(select.order_by.size(), 1u);
    EXPECT_EQ(select.order_by[0].order, ast::sort_order::desc);
    EXPECT_EQ(select.max_rows, 10u);
    EXPECT_EQ(select.skipped_rows_count, 7u);
}

TEST(select_statement, absent_clauses_take_their_defaults)
{
    const auto select = parse_as<ast::parsed_select>("SELECT 1 + 2");
    EXPECT_EQ(select.from.type, join_type::none);
    EXPECT_TRUE(select.from.left_tables.empty());
    EXPECT_EQ(select.from.interpolation,
              (interpolation_spec{interpolation_type::constant, interpolation_direction::forward}));
    EXPECT_TRUE(is_default_time_ranges(select.time_ranges));
    for (const auto * condition : {&select.prewhere, &select.where, &select.having})
        EXPECT_EQ(*condition, conditional_expression{true});
    EXPECT_EQ(select.restrict_to.restriction, kernel::restriction_type::none);
    EXPECT_TRUE(select.restrict_to.by_columns.empty());
    EXPECT_TRUE(select.group_by.empty());
    EXPECT_FALSE(select.interpolation);
    EXPECT_FALSE(select.pivot);
    EXPECT_TRUE(select.named_windows.empty());
    EXPECT_TRUE(select.order_by.empty());
    EXPECT_EQ(select.max_rows, 0u);
    EXPECT_EQ(select.skipped_rows_count, 0u);

    EXPECT_EQ(parse_as<ast::parsed_select>("SELECT a FROM t LIMIT 0").max_rows, 0u);
    EXPECT_EQ(parse_as<ast::parsed_select>("SELECT a FROM t LIMIT 18446744073709551615").max_rows,
              UINT64_MAX);
    EXPECT_EQ(parse_as<ast::parsed_select>("SELECT a FROM t OFFSET 3").skipped_rows_count, 3u);
}

TEST(select_statement, leaves_clauses_out_of_order_to_the_dispatcher)
{
    const std::string end = expected("end of input and ';'");
    for (std::string_view text :
         {"SELECT a FROM t WHERE a > 1 PREWHERE b > 1", "SELECT a FROM t OFFSET 1 LIMIT 2",
          "SELECT a FROM t LIMIT 1 LIMIT 2", "SELECT a FROM t LIMIT 10abc",
          "SELECT a FROM t WINDOW w AS (PARTITION BY a),", "SELECT a FROM t LIMIT10", "SELECTa FROM t"}) {
        if (text.starts_with("SELECTa"))
            EXPECT_NE(failure_of(text), end) << text;
        else
            EXPECT_EQ(failure_of(text), end) << text;
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
