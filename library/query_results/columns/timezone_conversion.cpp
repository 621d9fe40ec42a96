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

yvo::timespec zone_mover::operator()(yvo::timespec value)
{
    if (value.is_null()) return value;
    if (value.tv_sec < period_.begin || value.tv_sec >= period_.end)
        period_ = util::zone_period_at(*zone_, value.tv_sec);
    value.tv_sec = saturated_sum(value.tv_sec, period_.offset);
    return value;
}

std::shared_ptr<timestamped_column> op_timestamp_timezone(const std::shared_ptr<timestamped_column> & column,
                                                          const date::time_zone & zone)
{
    if (!column || column->value_type != yvo_query_result_timestamp || column->storage.index() != 3)
        throw_incompatible_type();
    const auto & in = std::get<timestamp_storage>(column->storage);
    auto result = make_result_column(yvo_query_result_timestamp);
    auto & out = std::get<timestamp_storage>(result->storage);
    out.reserve(in.size());
    zone_mover move{zone};
    for (std::size_t i = 0; i < in.size(); ++i)
        out.push_back(in.timestamps[i], move(in.values[i]));
    return result;
}

} // namespace yvo::query
