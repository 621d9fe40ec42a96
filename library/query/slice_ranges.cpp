#include "query/slice_ranges.hpp"

#include "time/slicer.hpp"

namespace yvo::query {

time::interval_list slice_ranges(const time_ranges_spec & spec)
{
    time::interval_list out;
    if (spec.months.empty() && spec.weekdays.empty() && spec.time_windows.empty() &&
        spec.datepart.part == time::datepart::none) {
        return out;
    }
    out.reserve(spec.ranges.size());

    // No month or weekday range means every month or every weekday.
    static const std::vector<time::month_range> every_month{{1, 12}};
    static const std::vector<time::weekday_range> every_weekday{{0, 6}};
    const time::slicer slice(spec.months.empty() ? every_month : spec.months,
                             spec.weekdays.empty() ? every_weekday : spec.weekdays, spec.time_windows,
                             spec.datepart);
    for (const time::interval & range : spec.ranges) {
        const time::interval_list pieces = slice(range);
        out.insert(out.end(), pieces.begin(), pieces.end());
    }
    return out;
}

} // namespace yvo::query
