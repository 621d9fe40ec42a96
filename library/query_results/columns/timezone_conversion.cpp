#include "query_results/columns/timezone_conversion.hpp"

#include "query_results/columns/column_building.hpp"
#include "query_results/columns/result_kind_rules.hpp"

#include <date/tz.h>

#include <limits>

namespace yvo::query {
namespace {

using timestamp_storage = yvo::detail::result_column_storage<yvo::timespec>;

// The first and last second of the zone library's calendar.
std::int64_t earliest_second() noexcept
{
    return date::sys_seconds{date::sys_days{date::year::min() / date::January / 1}}
        .time_since_epoch()
        .count();
}

std::int64_t latest_second() noexcept
{
    return date::sys_seconds{date::sys_days{date::year::max() / date::December / 31}}
               .time_since_epoch()
               .count() +
           86399;
}

std::int64_t saturated_sum(std::int64_t seconds, std::int64_t offset) noexcept
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(seconds, offset, &sum))
        return offset > 0 ? std::numeric_limits<std::int64_t>::max()
                          : std::numeric_limits<std::int64_t>::min();
    return sum;
}

} // namespace

std::shared_ptr<timestamped_column> op_timestamp_timezone(const std::shared_ptr<timestamped_column> & column,
                                                          const date::time_zone & zone)
{
    if (!column || column->value_type != yvo_query_result_timestamp || column->storage.index() != 3)
        throw_incompatible_type();
    const auto & in = std::get<timestamp_storage>(column->storage);
    auto result = make_result_column(yvo_query_result_timestamp);
    auto & out = std::get<timestamp_storage>(result->storage);
    out.reserve(in.size());

    static const std::int64_t earliest = earliest_second();
    static const std::int64_t latest = latest_second();
    // The period of the last lookup: [begin, end) with its offset.
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        yvo::timespec value = in.values[i];
        if (value.is_null()) {
            out.push_back(in.timestamps[i], value);
            continue;
        }
        if (value.tv_sec < begin || value.tv_sec >= end) {
            const std::int64_t instant = std::clamp(value.tv_sec, earliest, latest);
            const auto info = zone.get_info(date::sys_seconds{std::chrono::seconds{instant}});
            begin = info.begin.time_since_epoch().count();
            end = info.end.time_since_epoch().count();
            offset = info.offset.count();
            // A value outside the calendar keeps the offset of its end, but
            // must not be taken for a member of that period next time.
            if (instant != value.tv_sec) end = begin;
        }
        value.tv_sec = saturated_sum(value.tv_sec, offset);
        out.push_back(in.timestamps[i], value);
    }
    return result;
}

} // namespace yvo::query
