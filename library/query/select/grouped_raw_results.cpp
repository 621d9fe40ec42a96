#include "query/select/grouped_raw_results.hpp"

#include "errors/api_exception.hpp"
#include "log/emit.hpp"
#include "query/select/aggregation_columns.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <algorithm>
#include <functional>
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
    if (!group.has_duration() || !group.columns.empty() || group_by_timestamp) return;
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
