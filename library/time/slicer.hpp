#pragma once

#include "time/calendar_filters.hpp"
#include "time/civil.hpp"
#include "time/interval.hpp"

#include <vector>

namespace yvo::time {

// The intersection of two intervals; disjoint intervals give an empty
// interval at the earlier end.
interval reframe(const interval & a, const interval & b) noexcept;

// Cuts a time range into the sub-intervals that pass the calendar filters of
// a RANGE clause. Built once per clause, then only read.
class slicer
{
  public:
    // Throws std::invalid_argument for a month or weekday outside its domain.
    slicer(const std::vector<month_range> & months, const std::vector<weekday_range> & weekdays,
           std::vector<time_of_day_window> windows, const datepart_spec & datepart);

    // The first run of pieces of i that lie within i, in time order.
    interval_list operator()(const interval & i) const;

  private:
    interval_list get_intervals(const interval & i) const;
    interval_list make_time_intervals(const std::vector<year_month_day> & days, const interval & bound) const;
    // Whole days without windows, the days cut by the windows with them.
    interval_list days_or_windowed_days(const std::vector<year_month_day> & days,
                                        const interval & bound) const;

    detail::allowed_set allowed_months_;
    detail::allowed_set allowed_weekdays_;
    std::vector<time_of_day_window> windows_;
    datepart_spec datepart_;
};

} // namespace yvo::time
