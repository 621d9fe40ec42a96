#include "time/bucket_grid.hpp"

#include "time/civil.hpp"
#include "time/wrapping.hpp"

namespace yvo::time {

namespace {

// Names of their own: the files that follow in a unity batch see them.
using grid_wide_ns = __int128;

grid_wide_ns grid_nanoseconds(const timespec & t) noexcept
{
    return grid_wide_ns{t.tv_sec} * wide_ns_per_s + t.tv_nsec;
}

// The canonical time of a count of nanoseconds that 64-bit seconds hold.
timespec grid_time_of(grid_wide_ns ns) noexcept
{
    grid_wide_ns rest = ns % wide_ns_per_s;
    if (rest < 0) rest += wide_ns_per_s;
    return {static_cast<std::int64_t>((ns - rest) / wide_ns_per_s), static_cast<std::int64_t>(rest)};
}

std::uint8_t grid_day_of_month(const timespec & t) noexcept
{
    return detail::to_ymd(t).day;
}

// The width of a fixed grid in nanoseconds; 0 for a calendar grid.
grid_wide_ns grid_fixed_width(const duration & step) noexcept
{
    if (step.years != 0 || step.months != 0) return 0;
    const grid_wide_ns width =
        (grid_wide_ns{step.days} * seconds_per_day + step.seconds) * wide_ns_per_s + step.nanoseconds;
    return width < 0 ? -width : width;
}

} // namespace

bool grid_moves_forward(const duration & d) noexcept
{
    const duration step = grid_step(d);
    if (step.years != 0) return step.years > 0;
    if (step.months != 0) return step.months > 0;
    if (step.days != 0) return step.days > 0;
    return grid_wide_ns{step.seconds} * wide_ns_per_s + step.nanoseconds > 0;
}

gregorian_iterator grid_walk(const timespec & point, const duration & d, const timespec & start) noexcept
{
    return gregorian_iterator{point, grid_step(d), grid_day_of_month(start)};
}

std::optional<timespec> grid_point_within(const duration & d, const timespec & start, const timespec & low,
                                          const timespec & high)
{
    if (high < low) return std::nullopt;
    if (low <= start && start <= high) return start;
    const duration step = grid_step(d);
    if (step.is_zero() || (step.has_date_part() && step.has_time_part())) return std::nullopt;
    if (const grid_wide_ns width = grid_fixed_width(step); width != 0) {
        grid_wide_ns offset = (grid_nanoseconds(start) - grid_nanoseconds(low)) % width;
        if (offset < 0) offset += width;
        const timespec point = grid_time_of(grid_nanoseconds(low) + offset);
        if (point <= high) return point;
        return std::nullopt;
    }
    // A calendar grid: from the highest point down, the first one on start's
    // own day (a shorter month lowers it, and such a point would name a
    // grid on its lowered day). A range of some 600 years holds a few
    // thousand months at most.
    const std::uint8_t day = grid_day_of_month(start);
    timespec point = round_down_wrt_start(high, d, start);
    while (low <= point) {
        if (grid_day_of_month(point) == day) return point;
        const timespec next = round_down_wrt_start(grid_time_of(grid_nanoseconds(point) - 1), d, start);
        if (!(next < point)) break;
        point = next;
    }
    return std::nullopt;
}

} // namespace yvo::time
