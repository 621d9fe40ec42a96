#include "language/conditions/condition_builder.hpp"

namespace yvo::query {

namespace {

template <typename Tag>
constexpr bool convertible_unary =
    std::is_same_v<Tag, cast> || std::is_same_v<Tag, aggregation_op> || std::is_same_v<Tag, agg_timestamp> ||
    std::is_same_v<Tag, negation> || std::is_same_v<Tag, at_time_zone>;

template <typename Tag>
constexpr bool convertible_binary =
    std::is_same_v<Tag, equal> || std::is_same_v<Tag, not_equal> || std::is_same_v<Tag, less> ||
    std::is_same_v<Tag, less_equal> || std::is_same_v<Tag, greater> || std::is_same_v<Tag, greater_equal> ||
    std::is_same_v<Tag, plus> || std::is_same_v<Tag, minus> || std::is_same_v<Tag, times> ||
    std::is_same_v<Tag, divide> || std::is_same_v<Tag, modulus> || std::is_same_v<Tag, bitwise_and> ||
    std::is_same_v<Tag, concat>;

struct builder_visitor
{
    using result = std::optional<conditional_expression>;

    result operator()(const null_value &) const { return conditional_expression{null_value{}}; }
    result operator()(std::int64_t value) const { return conditional_expression{value}; }
    result operator()(double value) const { return conditional_expression{value}; }
    result operator()(const timespec & value) const { return conditional_expression{value}; }
    result operator()(const std::string & value) const { return conditional_expression{value}; }
    result operator()(const identifier & value) const { return conditional_expression{value}; }

    template <typename Tag> result operator()(const unary_node<Tag> & node) const
    {
        if constexpr (convertible_unary<Tag>) {
            auto operand = to_conditional_expression(node.get().operand);
            if (!operand) return std::nullopt;
            return make_condition(node.get().op, std::move(*operand));
        } else
            return std::nullopt;
    }

    template <typename Tag> result operator()(const binary_node<Tag> & node) const
    {
        if constexpr (convertible_binary<Tag>) {
            auto lhs = to_conditional_expression(node.get().lhs);
            if (!lhs) return std::nullopt;
            auto rhs = to_conditional_expression(node.get().rhs);
            if (!rhs) return std::nullopt;
            return make_condition(node.get().op, std::move(*lhs), std::move(*rhs));
        } else
            return std::nullopt;
    }

    template <typename Other> result operator()(const Other &) const { return std::nullopt; }
};

struct replacer_visitor
{
    const conditional_expression & what;
    const conditional_expression & with;

    template <typename Tag> conditional_expression operator()(const condition_unary<Tag> & node) const
    {
        return make_condition(node.get().op, search_and_replace(node.get().operand, what, with));
    }
    template <typename Tag> conditional_expression operator()(const condition_binary<Tag> & node) const
    {
        auto lhs = search_and_replace(node.get().lhs, what, with);
        auto rhs = search_and_replace(node.get().rhs, what, with);
        return make_condition(node.get().op, std::move(lhs), std::move(rhs));
    }
    // Leaves are copied; value sets are shared.
    template <typename Leaf> conditional_expression operator()(const Leaf & leaf) const
    {
        return conditional_expression{leaf};
    }
};

} // namespace

std::optional<conditional_expression> to_conditional_expression(const expression & e)
{
    return std::visit(builder_visitor{}, e.base());
}

conditional_expression search_and_replace(const conditional_expression & condition,
                                          const conditional_expression & what,
                                          const conditional_expression & with)
{
    if (condition == what) return with;
    return std::visit(replacer_visitor{what, with}, condition.base());
}

} // namespace yvo::query
