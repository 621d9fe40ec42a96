#include "query_results/group_by/has_aggregations.hpp"

#include <gtest/gtest.h>

namespace YVO_FILE_ID {

using yvo::query::expression;
using yvo::query::identifier;
using yvo::query::make_binary;
using yvo::query::make_ternary;
using yvo::query::make_unary;

expression column(const char * name)
{
    return identifier{name};
}

expression sum_of(expression operand)
{
    return make_unary(yvo::query::aggregation_op{yvo::aggregation_type::sum}, std::move(operand));
}

TEST(has_aggregations, finds_aggregations_at_any_depth)
{
    EXPECT_FALSE(has_aggregations(column("a")));
    EXPECT_FALSE(has_aggregations(expression{std::int64_t{3}}));
    EXPECT_FALSE(has_aggregations(make_binary(yvo::query::plus{}, column("a"), column("b"))));
    EXPECT_TRUE(has_aggregations(sum_of(column("a"))));
    EXPECT_TRUE(has_aggregations(make_binary(yvo::query::plus{}, std::int64_t{1},
                                             make_unary(yvo::query::negation{}, sum_of(column("a"))))));
    EXPECT_TRUE(has_aggregations(make_binary(yvo::query::covariance{}, column("x"), column("y"))));
    EXPECT_TRUE(has_aggregations(make_binary(yvo::query::time_weighted_avg{}, column("x"), column("y"))));
    EXPECT_TRUE(has_aggregations(
        make_ternary(yvo::query::conditional{}, column("c"), column("a"), sum_of(column("b")))));
    EXPECT_FALSE(
        has_aggregations(make_ternary(yvo::query::conditional{}, column("c"), column("a"), column("b"))));
}

} // namespace YVO_FILE_ID
