#include "query_results/columns/timezone_conversion.hpp"

#include "query_results/columns/column_building.hpp"
#include "query_results/columns/result_kind_rules.hpp"

#include "time/timezone_offset.hpp"

#include <limits>

namespace yvo::query {
namespace {

using timestamp_storage = yvo::detail::result_column_storage<yvo::timespec>;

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

    // The period of the last lookup.
    util::zone_period period{0, 0, 0};
    for (std::size_t i = 0; i < in.size(); ++i) {
        yvo::timespec value = in.values[i];
        if (value.is_null()) {
            out.push_back(in.timestamps[i], value);
            continue;
        }
        if (value.tv_sec < period.begin || value.tv_sec >= period.end)
            period = util::zone_period_at(zone, value.tv_sec);
        value.tv_sec = saturated_sum(value.tv_sec, period.offset);
        out.push_back(in.timestamps[i], value);
    }
    return result;
}

} // namespace yvo::query
