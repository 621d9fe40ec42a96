#include "query/statement/fill_targets.hpp"

#include "query_results/fill/table_ranges.hpp"

namespace yvo::query {

bool lays_out_buckets(const time::duration & group_duration, bool grouped_by_columns,
                      bool group_by_timestamp) noexcept
{
    return !group_duration.is_zero() && !grouped_by_columns && !group_by_timestamp;
}

bool fills_merged_result(std::size_t table_count, bool group_by_table, join_type join, bool pivot) noexcept
{
    return (table_count >= 2 && !group_by_table && !is_asof_join(join)) || pivot;
}

bool reads_table_columns(const table_info & table) noexcept
{
    for (const auto & [function, column] : table.native_functions) {
        static_cast<void>(column);
        if (function.aggregation != aggregation_type::none || !function.column.name.starts_with('$'))
            return true;
    }
    return false;
}

time::interval_list filled_ranges(std::string_view table, std::span<const time::interval> queried,
                                  bool has_table_list, const table_extent_map & extents)
{
    return get_table_ranges(
        table, queried, has_table_list, extents,
        [](const table_extent & extent) -> const time::interval & { return extent.interval; });
}

} // namespace yvo::query
