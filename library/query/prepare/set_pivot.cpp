#include "query/prepare/set_pivot.hpp"

#include "language/parse/expression.hpp"
#include "language/parse/tree_fold.hpp"
#include "query/prepare/name_columns.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>

namespace yvo::query {

namespace {

// Every variant of the tree has its own equality only through its printed
// form, which names every node and value.
bool same_expression(const expression & left, const std::string & right_text)
{
    return left.print() == right_text;
}

// The select item PIVOT ON names: a bare column matches an item's AS name or
// an unnamed item equal to it; any other expression only an unnamed equal
// item.
const client_function * find_selected(const std::list<client_function> & items, const expression & pivot)
{
    const auto * column = std::get_if<identifier>(&pivot.base());
    const bool bare = column != nullptr && column->qualifier.empty();
    const std::string text = pivot.print();
    for (const client_function & item : items) {
        if (!item.alias.empty()) {
            if (bare && item.alias == column->name) return &item;
            continue;
        }
        if (same_expression(item.expression, text)) return &item;
    }
    return nullptr;
}

// A node of the same kind and data over new operands.
expression rebuilt(const expression & node, std::span<std::optional<expression>> operands)
{
    return std::visit(
        [&]<typename Node>(const Node & held) -> expression {
            if constexpr (requires { held.get().third; })
                return make_ternary(held.get().op, std::move(*operands[0]), std::move(*operands[1]),
                                    std::move(*operands[2]));
            else if constexpr (requires { held.get().rhs; })
                return make_binary(held.get().op, std::move(*operands[0]), std::move(*operands[1]));
            else if constexpr (requires { held.get().operand; })
                return make_unary(held.get().op, std::move(*operands[0]));
            else
                return node;
        },
        node.base());
}

// The first aggregation of a special column ($timestamp, $table, ...) in
// the tree, if any.
std::optional<native_function> aggregated_special_column(const expression & tree)
{
    const auto combine =
        [](const expression & node,
           std::span<std::optional<native_function>> operands) -> std::optional<native_function> {
        for (std::optional<native_function> & found : operands)
            if (found) return std::move(found);
        native_function function;
        if (get_native_function(node, function) && function.aggregation != aggregation_type::none &&
            function.column.name.starts_with('$'))
            return function;
        return std::nullopt;
    };
    return fold_tree<std::optional<native_function>>(tree, &list_tree_operands<expression>, combine);
}

} // namespace

bool detail::mentions_any_table(const expression & tree, const table_map & tables)
{
    // One byte per result: a vector of bool has no span.
    const auto combine = [&tables](const expression & node,
                                   std::span<std::uint8_t> operands) -> std::uint8_t {
        for (const std::uint8_t found : operands)
            if (found != 0) return 1;
        const auto * column = std::get_if<identifier>(&node.base());
        if (column == nullptr) return 0;
        if (!column->qualifier.empty()) return tables.contains(yvo::alias<>{{}, column->qualifier}) ? 1 : 0;
        for (const auto & [key, table] : tables)
            if (table.table_columns.columns.contains(column->name)) return 1;
        return 0;
    };
    return fold_tree<std::uint8_t>(tree, &list_tree_operands<expression>, combine) != 0;
}

std::optional<expression> detail::qualify_for_table(const expression & tree,
                                                    const table_map::value_type & table, error_trace & trace)
{
    const auto & [key, info] = table;
    // Operands are qualified left to right; after the first column the table
    // lacks, nothing more is looked at.
    bool failed = false;
    const auto combine = [&](const expression & node,
                             std::span<std::optional<expression>> operands) -> std::optional<expression> {
        if (failed) return std::nullopt;
        const auto * column = std::get_if<identifier>(&node.base());
        if (column == nullptr) return operands.empty() ? node : rebuilt(node, operands);
        if (!column->qualifier.empty()) return node;
        if (column->name.starts_with('$') && column->name != "$key") return node;
        if (!info.table_columns.columns.contains(column->name)) {
            trace.append_error("Could not find column '{}' in table '{}'.", column->name, key.name);
            failed = true;
            return std::nullopt;
        }
        identifier bound = *column;
        bound.qualifier = key.name;
        bound.qualifier_id = key.id;
        return expression{std::move(bound)};
    };
    auto result = fold_tree<std::optional<expression>>(tree, &list_tree_operands<expression>, combine);
    if (failed) return std::nullopt;
    return result;
}

yvo_error_t set_pivot::execute() const
{
    if (!statement_.pivot) return yvo_e_ok;
    const client_function & item = *statement_.pivot;
    auto & p = prepared_;
    if (!item.alias.empty()) {
        p.errors.append_error("Cannot use AS in PIVOT clause.");
        return yvo_e_invalid_query;
    }
    const std::string name = output_column_name(item.text);
    if (const client_function * selected = find_selected(p.client_functions, item.expression)) {
        p.pivot = named_expression{name, selected->expression};
    } else {
        p.pivot.reset();
        if (statement_.from.type == join_type::none) {
            p.errors.append_error("PIVOT column must be selected (see '{}').", name);
            return yvo_e_invalid_query;
        }
        std::optional<expression> bound;
        for (const auto & table : p.tables) {
            auto qualified = detail::qualify_for_table(item.expression, table, p.errors);
            if (!qualified) continue;
            if (bound) {
                p.errors.append_error("Ambiguous PIVOT column (see '{}').", name);
                return yvo_e_invalid_query;
            }
            bound = std::move(qualified);
        }
        if (!bound) {
            p.errors.append_error("PIVOT column must be selected (see '{}').", name);
            return yvo_e_invalid_query;
        }
        p.pivot = named_expression{name, std::move(*bound)};
    }
    const std::string pivot_text = p.pivot->expression.print();
    // PIVOT collects each value's rows of the tables' own columns; a special
    // column has no such rows, and its aggregation would be answered over the
    // rows of every value at once.
    for (const client_function & selected : p.client_functions)
        if (const auto special = aggregated_special_column(selected.expression)) {
            p.errors.append_error(
                "Cannot pivot '{}': PIVOT collects the rows of each value from the table's "
                "columns, and '{}' is not one of them; aggregate a column of the table instead.",
                output_column_name(selected.text), special->column.name);
            return yvo_e_invalid_query;
        }
    for (const client_function & selected : p.client_functions) {
        if (same_expression(selected.expression, pivot_text)) continue;
        if (!detail::mentions_any_table(selected.expression, p.tables)) continue;
        p.pivot_expressions.push_back(named_expression{selected.alias, selected.expression});
    }
    return yvo_e_ok;
}

} // namespace yvo::query
