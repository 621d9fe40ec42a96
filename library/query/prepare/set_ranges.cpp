#include "query/prepare/set_ranges.hpp"

#include "language/conditions/timestamp_narrowing.hpp"
#include "query/find/slice_ranges.hpp"
#include "time/interval_lists.hpp"

#include <algorithm>
#include <variant>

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

yvo_error_t set_ranges::execute() const
{
    prepared_.ranges = transform_time_ranges_spec(spec_);
    // HAVING filters groups after the read: a time it names is not a time
    // the read may skip.
    for (auto * condition : {&prepared_.prewhere, &prepared_.where, &prepared_.post_join_where})
        narrow_by_timestamp_conditions(prepared_.ranges, *condition);
    return yvo_e_ok;
}

} // namespace yvo::query
