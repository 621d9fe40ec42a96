#pragma once

// Moves the timestamp values of a column into the local time of a zone: each
// value by the zone's UTC offset at its own instant. Point timestamps stay.

#include "query_results/columns/timestamped_column.hpp"

#include <memory>

namespace date {
class time_zone;
}

namespace yvo::query {

// A column that is not of the timestamp kind raises
// api_error_exception(yvo_e_incompatible_type). Instants beyond the zone
// library's calendar are looked up at its nearest end, and a moved value
// saturates at the ends of the 64-bit seconds instead of wrapping.
std::shared_ptr<timestamped_column> op_timestamp_timezone(const std::shared_ptr<timestamped_column> & column,
                                                          const date::time_zone & zone);

} // namespace yvo::query
