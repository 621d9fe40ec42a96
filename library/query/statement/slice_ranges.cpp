#include "query/statement/slice_ranges.hpp"

#include "time/slicer.hpp"

namespace yvo::query {

time::interval_list slice_ranges(const time_ranges_spec & clause)
{
    time::interval_list out;
    if (clause.months.empty() && clause.weekdays.empty() && clause.time_windows.empty() &&
        clause.datepart.part == time::datepart::none) {
        return out;
    }
    out.reserve(clause.ranges.size());

    // No month or weekday range means every month or every weekday.
    static const std::vector<time::month_range> every_month{{1, 12}};
    static const std::vector<time::weekday_range> every_weekday{{0, 6}};
    const time::slicer slice(clause.months.empty() ? every_month : clause.months,
                             clause.weekdays.empty() ? every_weekday : clause.weekdays, clause.time_windows,
                             clause.datepart);
    for (const time::interval & range : clause.ranges) {
        const time::interval_list pieces = slice(range);
        out.insert(out.end(), pieces.begin(), pieces.end());
    }
    return out;
}

} // namespace yvo::query
