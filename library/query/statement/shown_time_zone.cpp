#include "query/statement/shown_time_zone.hpp"

#include "query/statement/row_results.hpp"
#include "query_results/columns/timezone_conversion.hpp"

#include <algorithm>

namespace yvo::query {

bool shown_in_handle_zone(const client_function & item) noexcept
{
    return get_unary<at_time_zone>(item.expression) == nullptr;
}

std::vector<bool> positions_shown_in_zone(const client_function_columns & columns, std::size_t width)
{
    std::vector<bool> shown(width, false);
    for (const auto & [table, table_columns] : columns)
        for (const client_function_column & entry : table_columns) {
            const auto position = entry.function.column_index;
            if (!position || *position >= width || !entry.column) continue;
            if (entry.column->value_type == yvo_query_result_timestamp &&
                shown_in_handle_zone(entry.function))
                shown[static_cast<std::size_t>(*position)] = true;
        }
    return shown;
}

void show_in_time_zone(row_results & rows, const std::vector<bool> & positions, const date::time_zone & zone)
{
    if (std::ranges::find(positions, true) == positions.end()) return;
    const std::size_t w = std::min(positions.size(), rows.column_names.size());
    zone_mover move{zone};
    for (yvo_point_result_t * row : rows.rows) {
        if (row == nullptr) continue;
        for (std::size_t c = 0; c < w; ++c) {
            yvo_point_result_t & cell = row[c];
            if (!positions[c] || cell.type != yvo_query_result_timestamp) continue;
            const yvo::timespec moved = move(yvo::timespec{static_cast<std::int64_t>(cell.payload[0]),
                                                           static_cast<std::int64_t>(cell.payload[1])});
            cell.payload[0] = static_cast<std::uint64_t>(moved.tv_sec);
            cell.payload[1] = static_cast<std::uint64_t>(moved.tv_nsec);
        }
    }
}

} // namespace yvo::query
