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

timestamped_column & grouped_column_of(result_column_map & columns, const detail::raw_function_result & result)
{
    const native_function function{result.aggregation, result.identifier};
    const auto held = columns.find(function);
    if (held != columns.end()) return *held->second;
    auto made = std::make_shared<timestamped_column>(detail::aggregation_result_kind(result.aggregation, result.kind),
                                                     aggregation_type::none);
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

// Grouped by `$timestamp`, each row time of a table is a group of every
// function of that table: a function without a value at one of them (in a
// merged result, a function of a table that has no row there) gets the point
// of an empty aggregate, so that the columns of one table, or of the merged
// result, hold the same row times and are read side by side row by row.
// Columns are aligned on the row times of their own table only.
void align_on_row_times(const std::vector<indexed_group> & index, const std::vector<timestamped_column *> & targets)
{
    std::unordered_map<std::string_view, std::vector<yvo::timespec>> times_of_table;
    std::unordered_map<timestamped_column *, std::string_view> table_of_column;
    for (std::size_t i = 0; i < index.size(); ++i) {
        const std::string_view table = index[i].result->identifier.qualifier;
        auto & times = times_of_table[table];
        // The index is in time order: a row time repeats only right after itself.
        if (times.empty() || times.back() != index[i].group->bucket) times.push_back(index[i].group->bucket);
        table_of_column.emplace(targets[i], table);
    }
    for (const auto & [column, table] : table_of_column)
        column->align(times_of_table[table]);
}

void extract_grouped_into(const grouped_raw_results & grouped, result_column_map & columns, const group_clause & group,
                  bool group_by_timestamp)
{
    const std::vector<indexed_group> index = make_time_sorted_index(grouped);
    std::vector<timestamped_column *> targets;
    targets.reserve(index.size());
    for (const indexed_group & entry : index)
        targets.push_back(&grouped_column_of(columns, *entry.result));
    const std::size_t hint = std::max<std::size_t>(1, (index.size() + 1) / std::max<std::size_t>(1, columns.size()));
    const group_facts facts{group.duration, count_key_columns(group)};
    for (std::size_t i = 0; i < index.size(); ++i)
        targets[i]->emplace_aggregation(index[i].result->partial, index[i].group->bucket, facts, hint,
                                        timestamped_column::emplace_style::append);
    if (!group.has_duration() || !group.columns.empty()) return;
    if (group_by_timestamp) {
        align_on_row_times(index, targets);
        return;
    }
    std::vector<yvo::timespec> buckets;
    for (std::size_t i = 0; i < index.size(); ++i)
        if (i == 0 || !(*index[i - 1].group == *index[i].group)) buckets.push_back(index[i].group->bucket);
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
