#include "query_results/fill/bucket_count.hpp"

#include "errors/api_exception.hpp"
#include "query_results/fill/interpolation_values.hpp"
#include "time/bucket_grid.hpp"
#include "time/civil.hpp"
#include "time/rounding.hpp"

namespace yvo::query {
namespace {

using bucket_tally = unsigned __int128;

__int128 bucket_month_number(const yvo::timespec & t) noexcept
{
    const auto day = yvo::time::detail::civil_from_days(yvo::time::detail::floor_day(t.tv_sec));
    return static_cast<__int128>(day.year) * 12 + day.month;
}

// Counted on the grid the fill walks, every term of d counting.
bucket_tally buckets_in(const yvo::time::interval & range, const yvo::time::duration & d,
                        const yvo::timespec & origin)
{
    const yvo::timespec first = yvo::time::round_down_wrt_start(range.begin, d, origin);
    if (!(first < range.end)) return 0;
    const yvo::time::duration step = yvo::time::grid_step(d);
    const __int128 months_per_step = static_cast<__int128>(step.years) * 12 + step.months;
    if (months_per_step != 0) {
        const __int128 months = bucket_month_number(range.end) - bucket_month_number(first);
        return static_cast<bucket_tally>(months / months_per_step) + 1;
    }
    const __int128 width =
        (static_cast<__int128>(step.days) * 86'400 + step.seconds) * yvo::timespec::nanoseconds_per_second +
        step.nanoseconds;
    const __int128 span = nanoseconds_between(first, range.end);
    return static_cast<bucket_tally>((span + width - 1) / width);
}

} // namespace

bucket_tally count_fill_buckets(std::span<const yvo::time::interval> ranges, const yvo::time::duration & d,
                                const yvo::timespec & origin)
{
    bucket_tally total = 0;
    for (const auto & range : ranges)
        total += buckets_in(range, d, origin);
    return total;
}

void check_fill_buckets(std::span<const yvo::time::interval> ranges, const yvo::time::duration & d,
                        const yvo::timespec & origin, std::uint64_t limit)
{
    if (!yvo::time::grid_moves_forward(d))
        throw api_exception(yvo_e_invalid_argument, log::level::error,
                            "the bucket duration of an empty-bucket fill must be positive");
    if (count_fill_buckets(ranges, d, origin) > limit)
        throw api_exception(yvo_e_query_too_complex, log::level::error,
                            "filling empty buckets would lay out more than {} buckets", limit);
}

} // namespace yvo::query
