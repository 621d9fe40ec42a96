#include "query/finalize/pivot_removal.hpp"

#include "query/finalize/pivot_keys.hpp"
#include "query/prepare/set_pivot.hpp"
#include "util/erase_at_indices.hpp"

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

namespace yvo::query::pivoting {

namespace {

void drop_pivot_from_group_keys(intermediate_results & results)
{
    const auto * pivot = std::get_if<identifier>(&results.pivot->expression.base());
    if (pivot == nullptr) return;
    auto & keys = results.group_by.columns;
    for (auto entry = keys.begin(); entry != keys.end();) {
        const auto table = results.tables->find(make_alias(entry->first));
        if (table == results.tables->end()) throw std::out_of_range{"grouped table not among the tables"};
        const auto & schema = table->second.table_columns.columns;
        if (const auto column = schema.find(pivot->name); column != schema.end())
            entry->second.erase(column->second.index);
        entry = entry->second.empty() ? keys.erase(entry) : std::next(entry);
    }
}

std::string output_name(const client_function & item)
{
    return item.alias.empty() ? item.text : item.alias;
}

} // namespace

void remove_pivoted_tables(intermediate_results & results)
{
    drop_pivot_from_group_keys(results);
    // Grouped by key columns, the items that show a key stay as they are:
    // the groups are the statement's, one row each.
    const bool keyed = pivot_groups_by_keys(results);

    auto & items = *results.client_functions;
    auto & names = *results.column_names;
    static const std::remove_cvref_t<decltype(*results.order_by_positions)> no_positions;
    const auto & positions =
        results.order_by_positions != nullptr ? *results.order_by_positions : no_positions;
    boost::unordered_flat_set<std::string, tools::string_hasher, tools::string_equal_to> removed_ordered;
    for (auto item = items.begin(); item != items.end();) {
        if (!detail::mentions_any_table(item->expression, *results.tables) ||
            (keyed && shows_group_key(results, item->expression))) {
            ++item;
            continue;
        }
        if (item->column_index && *item->column_index < names.size()) {
            const std::string & name = names[*item->column_index];
            if (positions.contains(name)) removed_ordered.insert(name);
        }
        item = items.erase(item);
    }

    std::vector<std::uint64_t> erased;
    for (const auto & name : removed_ordered)
        erased.push_back(positions.at(name).first);
    std::sort(erased.begin(), erased.end());
    if (results.order_by != nullptr) algorithm::erase_at_indices(*results.order_by, erased, 0);

    // The kept ORDER BY items name output positions of the old numbering:
    // they move with their items, so that rows sort by the same columns.
    boost::unordered_flat_map<std::uint64_t, std::uint64_t> renumbered;
    names.clear();
    names.reserve(items.size());
    std::uint64_t k = 0;
    for (auto & item : items) {
        if (item.column_index) renumbered.try_emplace(*item.column_index, k);
        item.column_index = k++;
        names.push_back(output_name(item));
    }
    if (results.order_by == nullptr) return;
    for (auto & order : *results.order_by)
        if (const auto moved = renumbered.find(order.column); moved != renumbered.end())
            order.column = moved->second;
}

} // namespace yvo::query::pivoting
