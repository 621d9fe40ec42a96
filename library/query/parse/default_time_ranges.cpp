#include "query/parse/default_time_ranges.hpp"

namespace yvo::query {

namespace {

constexpr timespec end_of_time{95'617'584'000, 0};

} // namespace

const time_ranges_spec & default_time_ranges() noexcept
{
    static const time_ranges_spec spec = [] {
        time_ranges_spec value;
        value.ranges.push_back({timespec{0, 0}, end_of_time});
        return value;
    }();
    return spec;
}

bool is_default_time_ranges(const time_ranges_spec & spec) noexcept
{
    return spec.ranges.size() == 1 && spec.ranges.front().begin == timespec{0, 0}
        && spec.ranges.front().end == end_of_time && spec.months.empty() && spec.weekdays.empty()
        && spec.time_windows.empty() && spec.datepart.part == time::datepart::none
        && spec.datepart.relationship == time::relationship::none && spec.datepart.value == 0;
}

} // namespace yvo::query
