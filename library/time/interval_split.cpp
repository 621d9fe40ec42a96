#include "time/interval_split.hpp"

#include "time/bucket_grid.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace yvo::time {

namespace {

// The step's length in nanoseconds, a month counted as 2 629 746 s; 128 bits
// so that no step overflows.
__int128 approximate_step_ns(const duration & step) noexcept
{
    const __int128 seconds = (static_cast<__int128>(step.years) * 12 + step.months) * 2'629'746 +
                             static_cast<__int128>(step.days) * 86'400 + step.seconds;
    return seconds * 1'000'000'000 + step.nanoseconds;
}

__int128 length_ns(const interval & range) noexcept
{
    return (static_cast<__int128>(range.end.tv_sec) - range.begin.tv_sec) * 1'000'000'000 +
           (static_cast<__int128>(range.end.tv_nsec) - range.begin.tv_nsec);
}

// The step walked: one of days and a time of day is the span of both (1d
// 12h is 36 hours, a day 86 400 s); every other one walks its grid. Nothing
// for a time added to months or years, which lies on no grid, or for a span
// that 64-bit seconds do not hold.
std::optional<duration> walked_step(const duration & step) noexcept
{
    if (!step.has_date_part() || !step.has_time_part()) return step;
    if (step.years != 0 || step.months != 0) return std::nullopt;
    const __int128 seconds = static_cast<__int128>(step.days) * 86'400 + step.seconds;
    if (seconds > std::numeric_limits<std::int64_t>::max() ||
        seconds < std::numeric_limits<std::int64_t>::min())
        return std::nullopt;
    return duration{.seconds = static_cast<std::int64_t>(seconds), .nanoseconds = step.nanoseconds};
}

} // namespace

bool has_split_grid(const duration & step) noexcept
{
    return walked_step(step).has_value();
}

std::optional<interval_list> split(const interval & range, const duration & step)
{
    if (range.begin == range.end) return interval_list{};
    if (step.is_zero()) return interval_list{range};
    const std::optional<duration> walked = walked_step(step);
    if (!walked) return std::nullopt;
    const __int128 length = length_ns(range);
    const __int128 each = approximate_step_ns(step);
    interval_list pieces;
    if (length > 0 && each > 0) {
        const __int128 estimate = length / each;
        if (estimate > static_cast<__int128>(max_split_pieces)) return std::nullopt;
        pieces.reserve(static_cast<std::size_t>(estimate));
    }
    // The steps lie on the grid of GROUP BY buckets of the step through the
    // begin, every term of the step counting: 1y 6mon is 18 months, 1mon 15d
    // 45 days, where the first unit alone would walk a year, a month.
    gregorian_iterator cursor = grid_walk(range.begin, *walked, range.begin);
    while (cursor.current() < range.end) {
        const timespec current = cursor.current();
        cursor.advance(1);
        const timespec next = cursor.current();
        // A step that does not move forward would never reach the end.
        if (!(current < next) || pieces.size() == max_split_pieces) return std::nullopt;
        pieces.push_back({current, std::min(next, range.end)});
    }
    return pieces;
}

} // namespace yvo::time
