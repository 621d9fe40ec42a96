#include "language/parse/default_time_ranges.hpp"

namespace yvo::query {

namespace {

constexpr timespec end_of_time{95'617'584'000, 0};

} // namespace

const time_ranges_spec & default_time_ranges() noexcept
{
    static const time_ranges_spec defaults = [] {
        time_ranges_spec value;
        value.ranges.push_back({timespec{0, 0}, end_of_time});
        return value;
    }();
    return defaults;
}

bool is_default_time_ranges(const time_ranges_spec & candidate) noexcept
{
    return candidate.ranges.size() == 1 && candidate.ranges.front().begin == timespec{0, 0} &&
           candidate.ranges.front().end == end_of_time && candidate.months.empty() &&
           candidate.weekdays.empty() && candidate.time_windows.empty() &&
           candidate.datepart.part == time::datepart::none &&
           candidate.datepart.relationship == time::relationship::none && candidate.datepart.value == 0;
}

} // namespace yvo::query
