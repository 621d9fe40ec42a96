#include "query/select/partial_having.hpp"

#include <algorithm>
#include <array>
#include <type_traits>

namespace yvo::query::detail {

namespace {

// Aggregates that a node's partial result can only undershoot: a partial
// value already above a bound stays above it once merged.
constexpr std::array<aggregation_type, 8> greater_ops = {aggregation_type::max,
                                                         aggregation_type::abs_max,
                                                         aggregation_type::count,
                                                         aggregation_type::distinct_count,
                                                         aggregation_type::adjacent_count,
                                                         aggregation_type::sum_of_squares,
                                                         aggregation_type::sum_of_abs,
                                                         aggregation_type::sum_of_abs_changes};

std::optional<aggregation_type> aggregation_of(const conditional_expression & node) noexcept
{
    if (const auto * op = get_unary<aggregation_op>(node)) return op->op.type;
    return std::nullopt;
}

struct partial_having_dispatch
{
    const partial_having_visitor & visitor;
    const conditional_expression & node;

    template <typename Tag>
    std::optional<conditional_expression> operator()(const condition_binary<Tag> & wrapped) const
    {
        const auto & op = wrapped.get();
        if constexpr (std::is_same_v<Tag, and_>) {
            auto left = visitor(op.lhs);
            auto right = visitor(op.rhs);
            if (!left || !right) return std::nullopt;
            return make_condition(and_{}, std::move(*left), std::move(*right));
        } else if constexpr (std::is_same_v<Tag, or_>) {
            // One side alone is stricter than the OR: a group that fails it
            // may pass by the other side, and a node that dropped it would
            // lose it. The OR goes whole or not at all.
            auto left = visitor(op.lhs);
            auto right = visitor(op.rhs);
            if (!left || !right) return std::nullopt;
            return make_condition(or_{}, std::move(*left), std::move(*right));
        } else if constexpr (std::is_same_v<Tag, less> || std::is_same_v<Tag, less_equal>) {
            if (visitor.check_relational_op(op.lhs, op.rhs)) return node;
            return std::nullopt;
        } else if constexpr (std::is_same_v<Tag, greater> || std::is_same_v<Tag, greater_equal>) {
            if (visitor.check_relational_op(op.rhs, op.lhs)) return node;
            return std::nullopt;
        } else {
            return std::nullopt;
        }
    }

    template <typename Tag>
    std::optional<conditional_expression> operator()(const condition_unary<Tag> & wrapped) const
    {
        const auto & op = wrapped.get();
        if constexpr (std::is_same_v<Tag, not_>) {
            if (get_unary<is_null>(op.operand) != nullptr) return node;
            return std::nullopt;
        } else if constexpr (std::is_same_v<Tag, cast> || std::is_same_v<Tag, aggregation_op> ||
                             std::is_same_v<Tag, agg_timestamp> || std::is_same_v<Tag, negation> ||
                             std::is_same_v<Tag, at_time_zone>) {
            auto operand = visitor(op.operand);
            if (!operand) return std::nullopt;
            return make_condition(op.op, std::move(*operand));
        } else {
            return std::nullopt;
        }
    }

    // Literals, identifiers, FIND requests and value sets stand as they are.
    template <typename Leaf> std::optional<conditional_expression> operator()(const Leaf &) const
    {
        return node;
    }
};

} // namespace

std::optional<conditional_expression>
partial_having_visitor::operator()(const conditional_expression & condition) const
{
    return std::visit(partial_having_dispatch{*this, condition}, condition.base());
}

bool partial_having_visitor::check_relational_op(const conditional_expression & lhs,
                                                 const conditional_expression & rhs) const
{
    if (const auto left = aggregation_of(lhs);
        left && (*left == aggregation_type::min || *left == aggregation_type::abs_min))
        return (*this)(rhs).has_value();
    if (const auto right = aggregation_of(rhs);
        right && std::ranges::find(greater_ops, *right) != greater_ops.end())
        return (*this)(lhs).has_value();
    return false;
}

} // namespace yvo::query::detail
