#include "query/finalize/pivot_keys.hpp"

#include "query/finalize/pivot_collection.hpp"

#include <algorithm>

namespace yvo::query::pivoting {

namespace {

const std::string * pivot_column_name(const intermediate_results & results) noexcept
{
    if (!results.pivot) return nullptr;
    const auto * column = std::get_if<identifier>(&results.pivot->expression.base());
    return column == nullptr ? nullptr : &column->name;
}

// Every key column name of every table, each once, in the order the tables
// and their clauses give them.
std::vector<std::string> all_group_key_names(const intermediate_results & results)
{
    std::vector<std::string> names;
    for (const auto & [table, keys] : results.group_by.columns)
        for (std::string & name : group_key_names(results, table))
            if (std::ranges::find(names, name) == names.end()) names.push_back(std::move(name));
    return names;
}

} // namespace

std::vector<std::string> group_key_names(const intermediate_results & results, std::string_view table)
{
    std::vector<std::string> names;
    const auto keys = results.group_by.columns.find(std::string{table});
    if (keys == results.group_by.columns.end()) return names;
    const std::string * pivot = pivot_column_name(results);
    for (const auto & [index, name] : keys->second)
        if (pivot == nullptr || name != *pivot) names.push_back(name);
    return names;
}

bool pivot_groups_by_keys(const intermediate_results & results)
{
    if (!results.pivot || !results.client_grouping) return false;
    return std::ranges::any_of(results.group_by.columns, [&](const auto & entry) {
        return !group_key_names(results, entry.first).empty();
    });
}

bool shows_group_key(const intermediate_results & results, const expression & item)
{
    const auto * column = std::get_if<identifier>(&item.base());
    if (column == nullptr || !column->json_path.empty()) return false;
    for (const auto & [table, keys] : results.group_by.columns) {
        if (!column->qualifier.empty() && column->qualifier != table) continue;
        const std::vector<std::string> names = group_key_names(results, table);
        if (std::ranges::find(names, column->name) != names.end()) return true;
    }
    return false;
}

pivoted_value_grouping describe_value_grouping(const intermediate_results & results, const std::string & text,
                                               const std::map<std::string, timestamped_column> & set,
                                               std::span<const std::uint64_t> positions)
{
    pivoted_value_grouping value;
    value.positions.assign(positions.begin(), positions.end());
    std::uint64_t index = 0;
    for (const std::string & name : all_group_key_names(results)) {
        const std::uint64_t place = index++;
        if (!set.contains(name)) continue;
        pivoted_value_grouping::key & key = value.keys.emplace_back();
        key.index = place;
        key.column = pivoted_key(pivoted_name(text, name));
        key.shown_as = pivoted_key(name);
        for (const client_function & item : *results.client_functions) {
            const auto * column = std::get_if<identifier>(&item.expression.base());
            if (column != nullptr && column->name == name && item.column_index &&
                shows_group_key(results, item.expression))
                key.shown_at.push_back(*item.column_index);
        }
    }
    return value;
}

} // namespace yvo::query::pivoting
