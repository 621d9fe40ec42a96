#include "query/statement/shown_time_zone.hpp"

#include "query/statement/row_results.hpp"
#include "query_results/columns/timezone_conversion.hpp"

#include <algorithm>
#include <variant>

namespace yvo::query {

bool holds_local_times(const expression & e) noexcept
{
    if (get_unary<at_time_zone>(e) != nullptr) return true;
    if (const auto * aggregation = get_unary<aggregation_op>(e))
        return holds_local_times(aggregation->operand);
    if (const auto * window = get_unary<window_op>(e)) return holds_local_times(window->operand);
    if (const auto * lead = get_binary<lead_op>(e)) return holds_local_times(lead->lhs);
    if (const auto * lag = get_binary<lag_op>(e)) return holds_local_times(lag->lhs);
    // A time moved by a span (the other side, counted from the epoch) stays a
    // wall-clock time of its zone: a sum is local when either side is, a
    // difference when its left side is.
    if (const auto * sum = get_binary<plus>(e))
        return holds_local_times(sum->lhs) || holds_local_times(sum->rhs);
    if (const auto * difference = get_binary<minus>(e)) return holds_local_times(difference->lhs);
    if (const auto * node = std::get_if<ternary_node<conditional>>(&e.base())) {
        const auto & branches = node->get();
        // Every row's time comes from one branch: local when both are (or
        // give NULL), else some rows hold instants.
        const auto local_or_null = [](const expression & branch) {
            return std::holds_alternative<null_value>(branch.base()) || holds_local_times(branch);
        };
        return local_or_null(branches.second) && local_or_null(branches.third) &&
               !(std::holds_alternative<null_value>(branches.second.base()) &&
                 std::holds_alternative<null_value>(branches.third.base()));
    }
    return false;
}

bool shown_in_handle_zone(const client_function & item) noexcept
{
    return !item.local_times && !holds_local_times(item.expression);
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
