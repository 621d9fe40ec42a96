#include "query/finalize/pivot_output.hpp"

#include "language/parse/clone.hpp"
#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace yvo::query::pivoting {

void merge_into_timeline(timeline & times, std::span<const yvo::timespec> column)
{
    // Both are sorted: their union keeps each timestamp as often as the list
    // that holds it most.
    timeline merged;
    merged.reserve(times.size() + column.size());
    std::set_union(times.begin(), times.end(), column.begin(), column.end(), std::back_inserter(merged));
    times = std::move(merged);
}

namespace {

std::string pivoted_name(const std::string & text, const std::string & column)
{
    return fmt::format("{}.{}", text, column);
}

// Renames the references to the set's columns; true when the expression
// reads any of them or a special column.
bool rewrite_for_value(expression & node, const std::string & text, const column_set & set)
{
    if (auto * column = std::get_if<identifier>(&node.base())) {
        if (!column->name.empty() && column->name.front() == '$') return true;
        if (!set.contains(column->name)) return false;
        column->qualifier.clear();
        column->qualifier_id = {};
        column->name = pivoted_name(text, column->name);
        return true;
    }
    bool hit = false;
    for_each_operand(node, [&](expression & operand) { hit = rewrite_for_value(operand, text, set) || hit; });
    return hit;
}

std::uint64_t next_position(const std::list<client_function> & items)
{
    std::uint64_t next = 0;
    for (const auto & item : items)
        if (item.column_index) next = std::max(next, *item.column_index + 1);
    return next;
}

} // namespace

yvo_error_t store_value_columns(intermediate_results & results, const std::string & text, column_set & set,
                                const timeline & times)
{
    for (auto & [name, column] : set) {
        column.align(times);
        native_function key{aggregation_type::none, identifier{}};
        key.column.qualifier = reserved::table::multitables.name;
        key.column.qualifier_id = reserved::table::multitables.id;
        key.column.name = pivoted_name(text, name);
        if (results.native_columns.contains(key)) {
            results.errors.append_error("Ambiguous PIVOT output column (see '{}').", key.column.name);
            return yvo_e_invalid_query;
        }
        results.native_columns.emplace(std::move(key), std::make_shared<timestamped_column>(column));
    }
    return yvo_e_ok;
}

void add_value_items(intermediate_results & results, const std::string & text, const column_set & set,
                     pivoted_order_groups & groups)
{
    auto & items = *results.client_functions;
    std::uint64_t position = next_position(items);
    for (const named_expression & pivoted : results.pivot_expressions) {
        client_function item;
        item.expression = clone(pivoted.expression);
        if (!rewrite_for_value(item.expression, text, set)) continue;
        if (const auto * column = std::get_if<identifier>(&pivoted.expression.base());
            column != nullptr && results.order_by_positions != nullptr)
            if (const auto ordered = results.order_by_positions->find(column->name);
                ordered != results.order_by_positions->end())
                groups[ordered->second.first].push_back(
                    order_stmt{position, ordered->second.second != ast::sort_order{}});
        item.text = pivoted.name.empty() ? item.expression.print() : pivoted_name(text, pivoted.name);
        item.column_index = position++;
        results.column_names->push_back(item.text);
        items.push_back(std::move(item));
    }
}

void place_pivoted_order_by(intermediate_results & results, const pivoted_order_groups & groups)
{
    if (results.order_by == nullptr) return;
    auto & order_by = *results.order_by;
    auto & expansions = results.order_columns;
    expansions.resize(order_by.size() + groups.size(), 1);
    std::size_t shift = 0;
    for (const auto & [rank, placed] : groups) {
        const std::size_t at = std::min<std::size_t>(rank + shift, order_by.size());
        order_by.insert(order_by.begin() + static_cast<std::ptrdiff_t>(at), placed.begin(), placed.end());
        if (rank < expansions.size()) expansions[rank] = placed.size();
        shift += placed.size() - 1;
    }
}

} // namespace yvo::query::pivoting
