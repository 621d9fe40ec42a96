#include "query/statement/clause_ranges.hpp"

#include "query/statement/slice_ranges.hpp"
#include "time/interval_lists.hpp"

namespace yvo::query {

namespace {

bool has_calendar_filters(const time_ranges_spec & clause) noexcept
{
    return !clause.months.empty() || !clause.weekdays.empty() || !clause.time_windows.empty() ||
           clause.datepart.part != time::datepart::none;
}

} // namespace

time::interval_list transform_time_ranges_spec(const time_ranges_spec & clause)
{
    time::interval_list list = has_calendar_filters(clause) ? slice_ranges(clause) : clause.ranges;
    time::merge_time_intervals(list);
    return list;
}

} // namespace yvo::query
