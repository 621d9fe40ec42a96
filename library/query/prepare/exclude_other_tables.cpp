#include "query/prepare/exclude_other_tables.hpp"

#include "language/parse/reserved.hpp"
#include "language/parse/tree_fold.hpp"

#include <span>
#include <type_traits>
#include <variant>

namespace yvo::query {

namespace {

// What pruning made of one node: its replacement (nothing when unchanged),
// and whether another table's column lies anywhere below it.
struct pruned_node
{
    std::optional<conditional_expression> change;
    bool names_other_table = false;
};

bool is_and_or(const conditional_expression & node) noexcept
{
    return get_binary<and_>(node) != nullptr || get_binary<or_>(node) != nullptr;
}

// An operand of AND or OR as the pruned condition holds it. One that names
// another table becomes true whole, unless it is itself an AND or OR, which
// did the same for its own operands: true only ever widens a chain of ANDs
// and ORs, while under NOT, arithmetic or a comparison it would change what
// the node means.
conditional_expression and_or_operand(const conditional_expression & input, pruned_node & pruned)
{
    if (pruned.names_other_table && !is_and_or(input)) return conditional_expression{true};
    if (pruned.change) return std::move(*pruned.change);
    return input;
}

} // namespace

bool detail::other_tables_excluder::should_exclude(const conditional_expression & node) const
{
    const auto * column = std::get_if<identifier>(&node.base());
    if (column == nullptr) return false;
    if (!column->qualifier.empty()) return column->qualifier != table_.name;
    // Every table has its row time and its name, which are none of its
    // columns.
    if (column->name == reserved::identifier::timestamp.name ||
        column->name == reserved::identifier::table.name)
        return false;
    return !columns_.columns.contains(column->name);
}

std::optional<conditional_expression>
detail::other_tables_excluder::prune(const conditional_expression & condition) const
{
    const auto combine = [this](const conditional_expression & node,
                                std::span<pruned_node> operands) -> pruned_node {
        return std::visit(
            [&]<typename Node>(const Node & held) -> pruned_node {
                if constexpr (std::is_same_v<Node, identifier>) {
                    if (others_ == other_columns::null && should_exclude(node))
                        return {conditional_expression{null_value{}}, false};
                    pruned_node result{std::nullopt, should_exclude(node)};
                    if (held.qualifier.empty()) {
                        identifier qualified = held;
                        qualified.qualifier = table_.name;
                        qualified.qualifier_id = table_.id;
                        result.change = conditional_expression{std::move(qualified)};
                    }
                    return result;
                } else if constexpr (requires { held.get().values; }) {
                    const auto found = substitutes_.find(&node);
                    if (found == substitutes_.end()) return {};
                    return {found->second, false};
                } else if constexpr (requires { held.get().rhs; }) {
                    using tag = std::remove_cvref_t<decltype(held.get().op)>;
                    const auto & input = held.get();
                    if constexpr (std::is_same_v<tag, and_> || std::is_same_v<tag, or_>) {
                        const bool other = operands[0].names_other_table || operands[1].names_other_table;
                        if (!other && !operands[0].change && !operands[1].change) return {};
                        auto left = and_or_operand(input.lhs, operands[0]);
                        auto right = and_or_operand(input.rhs, operands[1]);
                        if (is_literal_true(left) && is_literal_true(right))
                            return {conditional_expression{true}, other};
                        return {make_condition(input.op, std::move(left), std::move(right)), other};
                    } else {
                        if (operands[0].names_other_table || operands[1].names_other_table)
                            return {std::nullopt, true};
                        if (!operands[0].change && !operands[1].change) return {};
                        return {make_condition(
                                    input.op, operands[0].change ? std::move(*operands[0].change) : input.lhs,
                                    operands[1].change ? std::move(*operands[1].change) : input.rhs),
                                false};
                    }
                } else if constexpr (requires { held.get().operand; }) {
                    const auto & input = held.get();
                    if (operands[0].names_other_table) return {std::nullopt, true};
                    if (!operands[0].change) return {};
                    return {make_condition(input.op, std::move(*operands[0].change)), false};
                } else {
                    return {};
                }
            },
            node.base());
    };
    pruned_node root =
        fold_tree<pruned_node>(condition, &list_tree_operands<conditional_expression>, combine);
    // A lone column keeps the rule of columns; any other node that names
    // another table leaves nothing for this one to test.
    if (root.names_other_table && !is_and_or(condition) &&
        !std::holds_alternative<identifier>(condition.base()))
        return conditional_expression{true};
    return std::move(root.change);
}

conditional_expression exclude_other_tables(const yvo::alias<> & table, const ast::table_info & columns,
                                            const table_info::substitute_map & substitutes,
                                            const conditional_expression & condition, other_columns others)
{
    auto pruned = detail::other_tables_excluder{table, columns, substitutes, others}.prune(condition);
    return pruned ? std::move(*pruned) : condition;
}

other_columns other_columns_of(join_type join) noexcept
{
    return is_asof_join(join) ? other_columns::any_row : other_columns::null;
}

replaceable_conditional_expression get_variable_replacements(conditional_expression condition,
                                                             const ast::table_info & columns,
                                                             const symbol_table_contents & symbol_tables)
{
    function_columns functions;
    functions.reserve(columns.columns.size());
    for (const auto & [name, column] : columns.columns)
        functions.emplace(native_function{aggregation_type::none, identifier{name}}, column);
    return get_variable_replacements(std::move(condition), functions, symbol_tables);
}

} // namespace yvo::query
