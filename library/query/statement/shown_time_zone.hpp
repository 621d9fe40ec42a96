#pragma once

// The handle's time zone changes only how a result's times are shown: the
// rows are ordered and cut on the instants, and the timestamp cells of the
// rows kept are moved into the zone last.

#include "query/statement/client_function_column.hpp"

#include <cstddef>
#include <vector>

namespace date {
class time_zone;
}

namespace yvo::query {

struct row_results;

// Whether an item's timestamps are shown moved into the handle's zone: all
// but those AT TIME ZONE gives, and those an aggregation or a window takes
// from them, which hold the wall-clock times of the zone they name already
// (moved again they would be the times of no zone).
bool shown_in_handle_zone(const client_function & item) noexcept;

// Whether the times of `e` are wall-clock times AT TIME ZONE made: the
// conversion's own, those an aggregation, a window function, LEAD or LAG
// takes from such times (min, first, lag, max OVER ...), and such a time
// moved by + or - (`t AT TIME ZONE 'Asia/Tokyo' - 1970-01-02`, a day
// earlier on Tokyo's clock). The time of the row that holds an aggregate's
// value (`min(x).$timestamp`) is an instant.
bool holds_local_times(const expression & e) noexcept;

// Per output position below `width`, whether some table's column placed
// there holds timestamps the zone moves. Reads the columns as placed for the
// rows (row_results::place_visible_columns).
std::vector<bool> positions_shown_in_zone(const client_function_columns & columns, std::size_t width);

// Moves the timestamp cells at the marked positions of every row into the
// zone's wall-clock time; NULL cells and cells of other kinds stay.
void show_in_time_zone(row_results & rows, const std::vector<bool> & positions, const date::time_zone & zone);

} // namespace yvo::query
