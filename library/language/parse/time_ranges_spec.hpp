#pragma once

#include "time/calendar_filters.hpp"
#include "time/interval.hpp"

#include <vector>

namespace yvo::query {

// The parsed RANGE clause of a query: its time ranges in the order written
// and its calendar filters (each list empty when the clause has none).
struct time_ranges_spec
{
    time::interval_list ranges;
    // Inclusive month ranges, 1 to 12, wrapping past December.
    std::vector<time::month_range> months;
    // Inclusive weekday ranges, 0 Sunday to 6 Saturday, wrapping past Saturday.
    std::vector<time::weekday_range> weekdays;
    // Time-of-day windows, nanoseconds from midnight.
    std::vector<time::time_of_day_window> time_windows;
    // The DATEPART comparison; its part is none when the clause has none. The
    // grammar maps year, month, day and weekday to 1, 3, 5 and 7, and the
    // signs =, !=, <, <=, >, >= to the relationships 1 to 6.
    time::datepart_spec datepart;
};

} // namespace yvo::query
