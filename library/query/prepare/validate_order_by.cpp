#include "query/prepare/validate_order_by.hpp"

#include "query/prepare/expression_column_category.hpp"

#include <algorithm>
#include <iterator>
#include <variant>

namespace yvo::query {

namespace {

// Whether the ORDER BY expression denotes the select item: the same
// expression (compared by its text, which names every node and value), a
// bare column named as the item's alias, or an unqualified column or
// aggregation that the item computes over the column of any table.
bool denotes(const expression & wanted, const std::string & wanted_text, const client_function & item)
{
    if (item.expression.print() == wanted_text) return true;
    native_function function;
    if (!get_native_function(wanted, function)) return false;
    if (function.aggregation == aggregation_type::none && function.column.name == item.alias) return true;
    native_function selected;
    return function.column.qualifier.empty() && get_native_function(item.expression, selected) &&
           selected.aggregation == function.aggregation && selected.column.name == function.column.name;
}

} // namespace

yvo_error_t validate_order_by::execute() const
{
    const auto & items = prepared_.client_functions;
    auto & resolved = prepared_.order_by;
    const bool pivoting = statement_.pivot.has_value();
    const std::size_t first = resolved.size();
    resolved.reserve(first + statement_.order_by.size());
    std::uint64_t count = 1;
    for (const client_function & item : items)
        if (item.column_index) count = std::max(count, *item.column_index + 1);

    for (const ast::order_by_clause & order : statement_.order_by) {
        const bool descending = order.order != ast::sort_order::asc;
        if (const auto * number = std::get_if<std::int64_t>(&order.expr.base())) {
            if (pivoting) {
                prepared_.errors.append_error("ORDER BY index is forbidden when pivoting.");
                return yvo_e_invalid_query;
            }
            if (*number < 1 || static_cast<std::uint64_t>(*number) > count) {
                prepared_.errors.append_error("Invalid column index {} in ORDER BY.", *number);
                return yvo_e_invalid_query;
            }
            resolved.push_back({static_cast<std::uint64_t>(*number - 1), descending});
            continue;
        }
        const std::string text = order.expr.print();
        const auto match = std::ranges::find_if(
            items, [&](const client_function & item) { return denotes(order.expr, text, item); });
        if (match == items.end()) {
            prepared_.errors.append_error("All expressions in ORDER BY must be present in SELECT.");
            return yvo_e_invalid_query;
        }
        if (column_category(match->expression) == expression_column_category::sub_select) {
            prepared_.errors.append_error("ORDER BY sub-query is not supported.");
            return yvo_e_invalid_query;
        }
        resolved.push_back({match->column_index.value_or(0), descending});
    }

    if (pivoting) {
        for (std::size_t rank = first; rank < resolved.size(); ++rank) {
            if (resolved[rank].column >= items.size()) continue;
            const client_function & item =
                *std::next(items.begin(), static_cast<std::ptrdiff_t>(resolved[rank].column));
            const std::string & name = item.alias.empty() ? item.text : item.alias;
            prepared_.pivot_order.insert_or_assign(
                name, std::pair{static_cast<std::uint64_t>(rank), statement_.order_by[rank - first].order});
        }
    }
    return yvo_e_ok;
}

} // namespace yvo::query
