#include "time/local_time_instants.hpp"

#include "time/timezone_offset.hpp"

#include <algorithm>
#include <limits>

namespace yvo::util {

namespace {

// Zone offsets stay within 26 hours of UTC (zone files bound them to
// -25:59:59 .. 25:59:59): two days from a local time, every instant reads
// earlier on one side and later on the other, whatever the zone does.
constexpr std::int64_t offset_reach = 2 * 86'400;

std::int64_t saturated_add(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

void append_within(time::interval_list & out, time::interval piece, const time::interval & within)
{
    piece.begin = std::max(piece.begin, within.begin);
    piece.end = std::min(piece.end, within.end);
    if (!(piece.begin < piece.end)) return;
    if (!out.empty() && !(out.back().end < piece.begin)) {
        out.back().end = std::max(out.back().end, piece.end);
        return;
    }
    out.push_back(piece);
}

} // namespace

time::interval_list instants_before_local_time(const date::time_zone & zone, const timespec & local,
                                               const time::interval & within)
{
    time::interval_list out;
    const std::int64_t reach_begin = saturated_add(local.tv_sec, -offset_reach);
    const std::int64_t reach_end = saturated_add(local.tv_sec, offset_reach);
    append_within(out, {within.begin, timespec{reach_begin, 0}}, within);
    // Near the local time, period by period: within one, local time is the
    // instant plus its offset, earlier than `local` before `local` minus it.
    for (std::int64_t at = reach_begin; at < reach_end;) {
        const zone_period period = zone_period_at(zone, at);
        const timespec cut{saturated_add(local.tv_sec, -period.offset), local.tv_nsec};
        const timespec period_end{std::min(period.end, reach_end), 0};
        append_within(out, {timespec{at, 0}, std::min(period_end, cut)}, within);
        if (period.end <= at) break;
        at = period.end;
    }
    return out;
}

} // namespace yvo::util
