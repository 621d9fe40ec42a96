#include "query/select/grouped_raw_results.hpp"

#include "errors/api_exception.hpp"
#include "log/emit.hpp"
#include "query/select/aggregation_columns.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace yvo::query {

namespace detail {

bool group_less(const raw_group & left, const raw_group & right) noexcept
{
    if (left.bucket.tv_sec != right.bucket.tv_sec) return left.bucket.tv_sec < right.bucket.tv_sec;
    if (left.bucket.tv_nsec != right.bucket.tv_nsec) return left.bucket.tv_nsec < right.bucket.tv_nsec;
    const slice a{left.key.data(), left.key.length()};
    const slice b{right.key.data(), right.key.length()};
    return (a <=> b) < 0;
}

} // namespace detail

namespace {

struct indexed_group
{
    const detail::raw_group * group;
    const detail::raw_function_result * result;
};

std::vector<indexed_group> make_time_sorted_index(const grouped_raw_results & grouped)
{
    std::vector<indexed_group> index;
    index.reserve(grouped.size());
    for (const auto & [key, result] : grouped)
        index.push_back({&key.group, &result});
    std::ranges::sort(index, [](const indexed_group & a, const indexed_group & b) {
        return detail::group_less(*a.group, *b.group);
    });
    return index;
}

timestamped_column & grouped_column_of(result_column_map & columns,
                                       const detail::raw_function_result & result)
{
    const native_function function{result.aggregation, result.identifier};
    const auto held = columns.find(function);
    if (held != columns.end()) return *held->second;
    auto made = std::make_shared<timestamped_column>(
        detail::aggregation_result_kind(result.aggregation, result.kind), aggregation_type::none);
    made->aggregation = result.aggregation;
    return *columns.emplace(function, std::move(made)).first->second;
}

std::size_t count_key_columns(const group_clause & group) noexcept
{
    std::size_t count = 0;
    for (const auto & [table, keys] : group.columns)
        count += keys.size();
    return count;
}

// Places a point of every group of its table in each column, in group order:
// the groups of a key (and bucket), or of the row times grouped by
// `$timestamp`, are rows, and the columns of one table (of the merged result
// of several) are read side by side row by row. A function without a value
// in a group of its table (in a merged result, a function of a table that
// has no row of that group) gets the point of an empty aggregate there: a
// table without a column contributes no value to that column's aggregate,
// never the value of another group. Each table's columns are laid out on
// the groups of that table only, so that GROUP BY `$table` keeps the tables
// apart.
void place_on_groups_of_their_table(const std::vector<indexed_group> & index,
                                    const std::vector<timestamped_column *> & targets,
                                    const group_facts & facts, std::size_t hint)
{
    // Dense numbers for the tables and the columns of the index.
    std::unordered_map<std::string_view, std::size_t> table_numbers;
    std::unordered_map<timestamped_column *, std::size_t> column_numbers;
    std::vector<std::size_t> table_of_entry(index.size());
    std::vector<std::size_t> column_of_entry(index.size());
    std::vector<std::vector<std::size_t>> columns_of_table;
    std::vector<timestamped_column *> columns;
    for (std::size_t i = 0; i < index.size(); ++i) {
        const auto [table, new_table] =
            table_numbers.try_emplace(index[i].result->identifier.qualifier, table_numbers.size());
        if (new_table) columns_of_table.emplace_back();
        const auto [column, new_column] = column_numbers.try_emplace(targets[i], column_numbers.size());
        if (new_column) {
            columns.push_back(targets[i]);
            columns_of_table[table->second].push_back(column->second);
        }
        table_of_entry[i] = table->second;
        column_of_entry[i] = column->second;
    }
    // Per group: the first entry of each column there, and whether each
    // table has the group.
    constexpr std::size_t absent = static_cast<std::size_t>(-1);
    std::vector<std::size_t> entry_of_column(columns.size(), absent);
    std::vector<bool> table_has_group(columns_of_table.size(), false);
    const aggregation::partial_result empty;
    for (std::size_t first = 0; first < index.size();) {
        std::size_t last = first + 1;
        while (last < index.size() && *index[last].group == *index[first].group)
            ++last;
        for (std::size_t i = first; i < last; ++i) {
            table_has_group[table_of_entry[i]] = true;
            if (entry_of_column[column_of_entry[i]] == absent) entry_of_column[column_of_entry[i]] = i;
        }
        const yvo::timespec & bucket = index[first].group->bucket;
        for (std::size_t table = 0; table < columns_of_table.size(); ++table) {
            if (!table_has_group[table]) continue;
            table_has_group[table] = false;
            for (const std::size_t column : columns_of_table[table]) {
                const std::size_t entry = entry_of_column[column];
                entry_of_column[column] = absent;
                columns[column]->emplace_aggregation(entry == absent ? empty : index[entry].result->partial,
                                                     bucket, facts, hint,
                                                     timestamped_column::emplace_style::append);
            }
        }
        first = last;
    }
}

void extract_grouped_into(const grouped_raw_results & grouped, result_column_map & columns,
                          const group_clause & group, bool group_by_timestamp)
{
    const std::vector<indexed_group> index = make_time_sorted_index(grouped);
    std::vector<timestamped_column *> targets;
    targets.reserve(index.size());
    for (const indexed_group & entry : index)
        targets.push_back(&grouped_column_of(columns, *entry.result));
    const std::size_t hint =
        std::max<std::size_t>(1, (index.size() + 1) / std::max<std::size_t>(1, columns.size()));
    const group_facts facts{group.duration, count_key_columns(group)};
    if (!group.has_duration() || !group.columns.empty() || group_by_timestamp) {
        place_on_groups_of_their_table(index, targets, facts, hint);
        return;
    }
    // Grouped by a duration alone, every column has a point at every bucket
    // of the statement, whatever its table.
    std::vector<yvo::timespec> buckets;
    for (std::size_t i = 0; i < index.size(); ++i) {
        targets[i]->emplace_aggregation(index[i].result->partial, index[i].group->bucket, facts, hint,
                                        timestamped_column::emplace_style::append);
        if (i == 0 || !(*index[i - 1].group == *index[i].group)) buckets.push_back(index[i].group->bucket);
    }
    for (auto & [function, column] : columns)
        column->align(buckets);
}

} // namespace

yvo_error_t extract_grouped_results(grouped_raw_results && grouped, result_column_map & columns,
                                    const group_clause & group, bool group_by_timestamp)
{
    try {
        extract_grouped_into(grouped, columns, group, group_by_timestamp);
    } catch (const api_error_exception & error) {
        log::emit(log::level::error, "exception caught during result extraction: {}", error.what());
        return error.code();
    }
    return yvo_e_ok;
}

} // namespace yvo::query
