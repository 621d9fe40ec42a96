#include "time/interval_split.hpp"

#include "time/gregorian_iterator.hpp"

#include <algorithm>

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

} // namespace

std::optional<interval_list> split(const interval & range, const duration & step)
{
    if (range.begin == range.end) return interval_list{};
    if (step.is_zero()) return interval_list{range};
    const __int128 length = length_ns(range);
    const __int128 each = approximate_step_ns(step);
    interval_list pieces;
    if (length > 0 && each > 0) {
        const __int128 estimate = length / each;
        if (estimate > static_cast<__int128>(max_split_pieces)) return std::nullopt;
        pieces.reserve(static_cast<std::size_t>(estimate));
    }
    gregorian_iterator cursor{range.begin, step};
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
