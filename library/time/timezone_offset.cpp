#include "time/timezone_offset.hpp"

#include "time/civil.hpp"
#include "time/posix_tz_rule.hpp"
#include "time/tzif_footer.hpp"

#include <date/tz.h>
#include <tbb/concurrent_unordered_map.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

namespace yvo::util {

namespace {

constexpr std::int64_t no_start = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t no_end = std::numeric_limits<std::int64_t>::max();

// The yearly rule that takes over from the listed transitions, from the
// instant `from` on.
struct rule_after_listed_transitions
{
    std::int64_t from;
    posix_tz_schedule schedule;
};

std::optional<rule_after_listed_transitions> load_rule_after_listed_transitions(const date::time_zone & zone)
{
    const auto footer = read_tzif_footer(zone.name());
    if (!footer) return std::nullopt;
    auto rule = parse_posix_tz_rule(footer->rule_text);
    // Without summer time the rule only repeats the offset of the last
    // transition, which the date library already gives.
    if (!rule || !rule->summer) return std::nullopt;
    return rule_after_listed_transitions{footer->last_transition.value_or(no_start),
                                         posix_tz_schedule{std::move(*rule)}};
}

// Zones are the date library's, which live as long as the process: each one
// read once, then found without a lock.
const rule_after_listed_transitions * rule_of(const date::time_zone & zone)
{
    static tbb::concurrent_unordered_map<const date::time_zone *,
                                         std::optional<rule_after_listed_transitions>>
        rules;
    auto found = rules.find(&zone);
    if (found == rules.end()) found = rules.emplace(&zone, load_rule_after_listed_transitions(zone)).first;
    return found->second ? &*found->second : nullptr;
}

// The years whose periods are computed; the rule's arithmetic reaches two
// years beyond them on each side.
std::int64_t earliest_second() noexcept
{
    return time::detail::days_from_civil(-32765, 1, 1) * time::seconds_per_day;
}

std::int64_t latest_second() noexcept
{
    return time::detail::days_from_civil(32765, 12, 31) * time::seconds_per_day + time::seconds_per_day - 1;
}

zone_period listed_period_at(const date::time_zone & zone, std::int64_t utc_seconds)
{
    const auto info = zone.get_info(date::sys_seconds{std::chrono::seconds{utc_seconds}});
    return {info.begin.time_since_epoch().count(), info.end.time_since_epoch().count(), info.offset.count()};
}

} // namespace

zone_period zone_period_at(const date::time_zone & zone, std::int64_t utc_seconds)
{
    static const std::int64_t earliest = earliest_second();
    static const std::int64_t latest = latest_second();
    const std::int64_t instant = std::clamp(utc_seconds, earliest, latest);

    zone_period period;
    const auto * rule = rule_of(zone);
    if (rule != nullptr && instant >= rule->from) {
        period = rule->schedule.period_at(instant);
        period.begin = std::max(period.begin, rule->from);
    } else {
        period = listed_period_at(zone, instant);
        if (rule != nullptr) period.end = std::min(period.end, rule->from);
    }
    if (period.begin <= earliest) period.begin = no_start;
    if (period.end > latest) period.end = no_end;
    return period;
}

std::int64_t utc_offset_seconds(const date::time_zone & zone, std::int64_t utc_seconds)
{
    return zone_period_at(zone, utc_seconds).offset;
}

} // namespace yvo::util
