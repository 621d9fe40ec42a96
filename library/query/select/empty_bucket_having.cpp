#include "query/select/empty_bucket_having.hpp"

#include <variant>

namespace yvo::query {

namespace {

// An aggregation that gives NULL over no row, or the time of its value.
bool null_over_no_row(const conditional_expression & e)
{
    if (const auto * time = get_unary<agg_timestamp>(e)) return null_over_no_row(time->operand);
    const auto * aggregation = get_unary<aggregation_op>(e);
    if (aggregation == nullptr) return false;
    switch (aggregation->op.type) {
    case aggregation_type::min:
    case aggregation_type::max:
    case aggregation_type::first:
    case aggregation_type::last:
    case aggregation_type::arithmetic_mean:
        return true;
    default:
        return false;
    }
}

// A value written out that is not NULL.
bool literal_value(const conditional_expression & e)
{
    return std::holds_alternative<std::int64_t>(e.base()) || std::holds_alternative<double>(e.base()) ||
           std::holds_alternative<bool>(e.base()) || std::holds_alternative<timespec>(e.base()) ||
           std::holds_alternative<std::string>(e.base());
}

// A comparison with NULL is unknown, which HAVING drops.
template <typename Tag> bool unknown_over_no_row(const conditional_expression & e)
{
    const auto * node = get_binary<Tag>(e);
    return node != nullptr && ((null_over_no_row(node->lhs) && literal_value(node->rhs)) ||
                               (literal_value(node->lhs) && null_over_no_row(node->rhs)));
}

} // namespace

bool having_drops_empty_buckets(const conditional_expression & having)
{
    if (const auto * both = get_binary<and_>(having))
        return having_drops_empty_buckets(both->lhs) || having_drops_empty_buckets(both->rhs);
    if (const auto * either = get_binary<or_>(having))
        return having_drops_empty_buckets(either->lhs) && having_drops_empty_buckets(either->rhs);
    return unknown_over_no_row<equal>(having) || unknown_over_no_row<not_equal>(having) ||
           unknown_over_no_row<less>(having) || unknown_over_no_row<less_equal>(having) ||
           unknown_over_no_row<greater>(having) || unknown_over_no_row<greater_equal>(having);
}

} // namespace yvo::query
