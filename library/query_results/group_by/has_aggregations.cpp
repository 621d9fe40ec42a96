#include "query_results/group_by/has_aggregations.hpp"

#include <type_traits>

namespace yvo::query {
namespace {

template <typename Tag> struct aggregating_tag : std::false_type
{
};
template <> struct aggregating_tag<aggregation_op> : std::true_type
{
};
template <> struct aggregating_tag<agg_timestamp> : std::true_type
{
};
template <> struct aggregating_tag<covariance> : std::true_type
{
};
template <> struct aggregating_tag<correlation> : std::true_type
{
};
template <> struct aggregating_tag<slope> : std::true_type
{
};
template <> struct aggregating_tag<time_weighted_avg> : std::true_type
{
};

template <typename Tag> bool operation_aggregates(const unary_operation<expression, Tag> & node)
{
    return aggregating_tag<Tag>::value || has_aggregations(node.operand);
}

template <typename Tag> bool operation_aggregates(const binary_operation<expression, Tag> & node)
{
    return aggregating_tag<Tag>::value || has_aggregations(node.lhs) || has_aggregations(node.rhs);
}

template <typename Tag> bool operation_aggregates(const ternary_operation<expression, Tag> & node)
{
    return has_aggregations(node.first) || has_aggregations(node.second) || has_aggregations(node.third);
}

} // namespace

bool has_aggregations(const expression & e)
{
    return std::visit(
        [](const auto & node) -> bool {
            if constexpr (requires { operation_aggregates(node.get()); })
                return operation_aggregates(node.get());
            else
                return false;
        },
        e.base());
}

} // namespace yvo::query
