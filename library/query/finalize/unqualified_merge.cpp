#include "query/finalize/unqualified_merge.hpp"

#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"

#include <algorithm>
#include <set>
#include <type_traits>
#include <variant>

namespace yvo::query {

namespace {

using reference_set = std::set<identifier>;

bool is_mergeable_reference(const identifier & column)
{
    return column.qualifier.empty() && (column.name.empty() || column.name.front() != '$');
}

// Sub-selects have no operands to the walk, so nothing in them is met.
void collect_unqualified_references(const expression & node, reference_set & references)
{
    if (const auto * column = std::get_if<identifier>(&node.base())) {
        if (is_mergeable_reference(*column)) references.insert(*column);
        return;
    }
    for_each_operand(node, [&references](const expression & operand) {
        collect_unqualified_references(operand, references);
    });
}

std::size_t merge_group_count(const std::list<client_function> & select_list)
{
    std::size_t count = 0;
    for (const client_function & item : select_list)
        if (item.column_index) count = std::max<std::size_t>(count, *item.column_index + 1);
    return count;
}

// The references the group was gathered from carry no table, and a
// reference qualified with a source's table would read a column that leaves
// the result: both read the merged column.
bool names_a_source(const identifier & column, const merge_pairs & group)
{
    return std::any_of(group.begin(), group.end(), [&column](const auto & pair) {
        const identifier & source = pair.first.column;
        return (column.qualifier.empty() || column.qualifier == source.qualifier) &&
               column.name == source.name && column.json_path == source.json_path;
    });
}

// Operation records may be shared with other trees: each one on the way is
// made the tree's own before it changes.
void requalify_sources(expression & node, const merge_pairs & group)
{
    std::visit(
        [&group]<typename Node>(Node & held) {
            if constexpr (std::is_same_v<Node, identifier>) {
                if (names_a_source(held, group)) {
                    held.qualifier = reserved::table::multitables.name;
                    held.qualifier_id = reserved::table::multitables.id;
                }
            } else if constexpr (
                requires { held.get().operand; } || requires { held.get().lhs; } ||
                requires { held.get().third; }) {
                variant::own_record(held);
            }
        },
        node.base());
    for_each_operand(node, [&group](expression & operand) { requalify_sources(operand, group); });
}

template <typename V>
yvo::detail::result_column_storage<V> merge_unqualified_storages(const merge_pairs & group)
{
    yvo::detail::result_column_storage<V> merged;
    std::size_t n = 0;
    for (const auto & pair : group)
        n += std::get<yvo::detail::result_column_storage<V>>(pair.second->storage).size();
    merged.reserve(n);
    for (const auto & pair : group) {
        const auto & source = std::get<yvo::detail::result_column_storage<V>>(pair.second->storage);
        merged.timestamps.insert(merged.timestamps.end(), source.timestamps.begin(), source.timestamps.end());
        merged.values.insert(merged.values.end(), source.values.begin(), source.values.end());
    }
    merged.stable_sort();
    return merged;
}

} // namespace

tl::expected<merge_groups, yvo_error_t> get_columns_to_merge(intermediate_results & results)
{
    const std::size_t count = merge_group_count(*results.client_functions);
    std::vector<reference_set> references(count);
    for (const client_function & item : *results.client_functions)
        if (item.column_index)
            collect_unqualified_references(item.expression, references[*item.column_index]);

    merge_groups groups(count);
    for (std::size_t p = 0; p < count; ++p) {
        for (const identifier & reference : references[p]) {
            for (const auto & [table, info] : *results.tables) {
                native_function key{aggregation_type::none, reference};
                key.column.qualifier = table.name;
                key.column.qualifier_id = table.id;
                const auto found = results.native_columns.find(key);
                if (found == results.native_columns.end() || !found->second) continue;
                merge_pairs & group = groups[p][reference.name];
                if (!group.empty() && group.front().second->value_type != found->second->value_type) {
                    results.errors.append_error("ASOF JOIN with unqualified columns does not work with "
                                                "columns of different types (see '{}').",
                                                reference.name);
                    return tl::unexpected(yvo_e_invalid_query);
                }
                group.emplace_back(found->first, found->second);
            }
        }
    }
    return groups;
}

namespace detail {

void merge_unqualified_col_client_functions(std::list<client_function> & select_list, std::uint64_t position,
                                            const merge_pairs & group)
{
    const auto at_position = [position](const client_function & item) {
        return item.column_index == position;
    };
    const auto first = std::find_if(select_list.begin(), select_list.end(), at_position);
    if (first == select_list.end()) return;
    requalify_sources(first->expression, group);
    for (auto later = std::next(first); later != select_list.end();)
        later = at_position(*later) ? select_list.erase(later) : std::next(later);
}

void merge_unqualified_col_raw_data(result_column_map & columns, const merge_pairs & group)
{
    for (const auto & pair : group)
        columns.erase(pair.first);
    const timestamped_column & first = *group.front().second;
    auto merged = std::make_shared<timestamped_column>(first.value_type, aggregation_type::none);
    std::visit(
        [&]<typename V>(const yvo::detail::result_column_storage<V> &) {
            merged->storage = merge_unqualified_storages<V>(group);
        },
        first.storage);
    native_function key{aggregation_type::none, identifier{group.front().first.column.name}};
    key.column.qualifier = reserved::table::multitables.name;
    key.column.qualifier_id = reserved::table::multitables.id;
    columns.try_emplace(std::move(key), std::move(merged));
}

} // namespace detail

yvo_error_t merge_unqualified_columns(intermediate_results & results)
{
    auto groups = get_columns_to_merge(results);
    if (!groups) return groups.error();
    for (std::size_t p = 0; p < groups->size(); ++p) {
        for (const auto & [name, group] : (*groups)[p]) {
            if (group.size() < 2) continue;
            detail::merge_unqualified_col_client_functions(*results.client_functions, p, group);
            detail::merge_unqualified_col_raw_data(results.native_columns, group);
        }
    }
    return yvo_e_ok;
}

} // namespace yvo::query
