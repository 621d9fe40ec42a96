#include "language/conditions/condition_truth.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace yvo::query {

namespace {

using std::nullopt;
using condition = conditional_expression;

template <typename Tag>
constexpr bool compares_values =
    std::is_same_v<Tag, equal> || std::is_same_v<Tag, not_equal> || std::is_same_v<Tag, less> ||
    std::is_same_v<Tag, less_equal> || std::is_same_v<Tag, greater> || std::is_same_v<Tag, greater_equal>;

// The nodes a condition and an expression share, operands aside.
template <typename Tag>
constexpr bool shared_value_unary =
    std::is_same_v<Tag, cast> || std::is_same_v<Tag, aggregation_op> || std::is_same_v<Tag, agg_timestamp> ||
    std::is_same_v<Tag, negation> || std::is_same_v<Tag, at_time_zone>;
template <typename Tag>
constexpr bool shared_value_binary =
    compares_values<Tag> || std::is_same_v<Tag, plus> || std::is_same_v<Tag, minus> ||
    std::is_same_v<Tag, times> || std::is_same_v<Tag, divide> || std::is_same_v<Tag, modulus> ||
    std::is_same_v<Tag, bitwise_and> || std::is_same_v<Tag, concat>;

// The comparison that holds where `Tag` is false (both unknown on a NULL).
template <typename Tag> auto opposite_comparison(Tag)
{
    if constexpr (std::is_same_v<Tag, equal>)
        return not_equal{};
    else if constexpr (std::is_same_v<Tag, not_equal>)
        return equal{};
    else if constexpr (std::is_same_v<Tag, less>)
        return greater_equal{};
    else if constexpr (std::is_same_v<Tag, less_equal>)
        return greater{};
    else if constexpr (std::is_same_v<Tag, greater>)
        return less_equal{};
    else
        return less{};
}

expression integer_literal(std::int64_t value)
{
    return expression{value};
}

expression make_if_node(expression test, expression then_value, expression else_value)
{
    return make_ternary(conditional{}, std::move(test), std::move(then_value), std::move(else_value));
}

// Both hold where each holds; either holds where one holds.
expression both_hold(expression left, expression right)
{
    return make_if_node(std::move(left), std::move(right), integer_literal(0));
}
expression either_holds(expression left, expression right)
{
    return make_if_node(std::move(left), integer_literal(1), std::move(right));
}

std::optional<expression> condition_value_expression(const condition & c);

// Both operands of a binary node as values, or nothing where either is not one.
template <typename Node> std::optional<std::pair<expression, expression>> value_operands(const Node & node)
{
    auto lhs = condition_value_expression(node.lhs);
    if (!lhs) return nullopt;
    auto rhs = condition_value_expression(node.rhs);
    if (!rhs) return nullopt;
    return std::pair{std::move(*lhs), std::move(*rhs)};
}

struct condition_value_visitor
{
    using result = std::optional<expression>;

    result operator()(const null_value &) const { return expression{null_value{}}; }
    result operator()(std::int64_t value) const { return expression{value}; }
    result operator()(double value) const { return expression{value}; }
    result operator()(bool value) const { return integer_literal(value ? 1 : 0); }
    result operator()(const timespec & value) const { return expression{value}; }
    result operator()(const std::string & value) const { return expression{value}; }
    result operator()(const identifier & value) const { return expression{value}; }

    template <typename Tag> result operator()(const condition_unary<Tag> & node) const
    {
        if constexpr (shared_value_unary<Tag>) {
            auto operand = condition_value_expression(node.get().operand);
            if (!operand) return nullopt;
            return make_unary(node.get().op, std::move(*operand));
        } else
            return nullopt;
    }

    template <typename Tag> result operator()(const condition_binary<Tag> & node) const
    {
        if constexpr (shared_value_binary<Tag>) {
            auto operands = value_operands(node.get());
            if (!operands) return nullopt;
            return make_binary(node.get().op, std::move(operands->first), std::move(operands->second));
        } else
            return nullopt;
    }

    template <typename Other> result operator()(const Other &) const { return nullopt; }
};

std::optional<expression> condition_value_expression(const condition & c)
{
    return std::visit(condition_value_visitor{}, c.base());
}

// The items of an IN list against `tested`, grouped in halves so that a
// long list nests only as deep as its logarithm.
template <typename T>
expression in_list_truth(const expression & tested, const std::vector<T> & items, std::size_t first,
                         std::size_t count, bool wanted)
{
    if (count == 1) {
        const expression item{items[first]};
        return wanted ? make_binary(equal{}, tested, item) : make_binary(not_equal{}, tested, item);
    }
    const std::size_t half = count / 2;
    auto left = in_list_truth(tested, items, first, half, wanted);
    auto right = in_list_truth(tested, items, first + half, count - half, wanted);
    return wanted ? either_holds(std::move(left), std::move(right))
                  : both_hold(std::move(left), std::move(right));
}

std::optional<expression> truth_of_condition(const condition & c, bool wanted);

// `wanted`: the value holds where the condition is TRUE; else where it is
// FALSE (what NOT over it asks).
struct condition_truth_visitor
{
    using result = std::optional<expression>;

    const condition & whole;
    bool wanted;

    result operator()(bool value) const { return integer_literal(value == wanted ? 1 : 0); }
    result operator()(const null_value &) const { return integer_literal(0); }

    result operator()(const condition_binary<and_> & node) const { return junction(node.get(), true); }
    result operator()(const condition_binary<or_> & node) const { return junction(node.get(), false); }

    result operator()(const condition_unary<not_> & node) const
    {
        return truth_of_condition(node.get().operand, !wanted);
    }

    // IS NULL is never unknown: its FALSE is where the value is not NULL,
    // which a value equal to itself tells (a NULL compares unknown).
    result operator()(const condition_unary<is_null> & node) const
    {
        auto value = condition_value_expression(node.get().operand);
        if (!value) return nullopt;
        auto present = make_binary(equal{}, *value, *value);
        if (!wanted) return present;
        return make_if_node(std::move(present), integer_literal(0), integer_literal(1));
    }

    result operator()(const condition_binary<in_> & node) const
    {
        if (is_null_literal(node.get().lhs)) return integer_literal(0);
        auto tested = condition_value_expression(node.get().lhs);
        if (!tested) return nullopt;
        return std::visit(
            [&](const auto & set) -> result {
                using S = std::remove_cvref_t<decltype(set)>;
                if constexpr (std::is_same_v<S, condition_set<std::int64_t>> ||
                              std::is_same_v<S, condition_set<double>> ||
                              std::is_same_v<S, condition_set<timespec>> ||
                              std::is_same_v<S, condition_set<std::string>>) {
                    const auto & items = set.get().values;
                    if (items.empty()) return nullopt;
                    return in_list_truth(*tested, items, 0, items.size(), wanted);
                } else
                    return nullopt;
            },
            node.get().rhs.base());
    }

    template <typename Tag> result operator()(const condition_binary<Tag> & node) const
    {
        if constexpr (compares_values<Tag>) {
            // A comparison with NULL written out is unknown, and so is its
            // NOT, whatever the other side's kind: neither holds.
            if (is_null_literal(node.get().lhs) || is_null_literal(node.get().rhs)) return integer_literal(0);
            auto operands = value_operands(node.get());
            if (!operands) return nullopt;
            auto & [lhs, rhs] = *operands;
            if (wanted) return make_binary(node.get().op, std::move(lhs), std::move(rhs));
            return make_binary(opposite_comparison(node.get().op), std::move(lhs), std::move(rhs));
        } else
            return atom();
    }

    template <typename Other> result operator()(const Other &) const { return atom(); }

    // A value used as a test is TRUE where it is neither zero nor NULL, as
    // the IF of a value takes it, and FALSE where it is zero.
    result atom() const
    {
        auto value = condition_value_expression(whole);
        if (!value || wanted) return value;
        return make_binary(equal{}, std::move(*value), integer_literal(0));
    }

    // AND is TRUE where both are, FALSE where either is; OR the other way.
    template <typename Tag> result junction(const binary_operation<condition, Tag> & node, bool is_and) const
    {
        auto lhs = truth_of_condition(node.lhs, wanted);
        if (!lhs) return nullopt;
        auto rhs = truth_of_condition(node.rhs, wanted);
        if (!rhs) return nullopt;
        if (is_and == wanted) return both_hold(std::move(*lhs), std::move(*rhs));
        return either_holds(std::move(*lhs), std::move(*rhs));
    }
};

std::optional<expression> truth_of_condition(const condition & c, bool wanted)
{
    return std::visit(condition_truth_visitor{c, wanted}, c.base());
}

} // namespace

std::optional<expression> condition_truth_expression(const conditional_expression & condition)
{
    return truth_of_condition(condition, true);
}

} // namespace yvo::query
