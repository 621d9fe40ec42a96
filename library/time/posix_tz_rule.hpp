#pragma once

#include "time/zone_period.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The yearly rule of a zone in the POSIX TZ form that ends a version 2+ zone
// file ("EST5EDT,M3.2.0,M11.1.0", "<-04>4<-03>,M9.1.6/24,M4.1.6/24"): the
// zone's times after the last transition that the file lists follow it, for
// every year to come.
namespace yvo::util {

struct posix_tz_rule
{
    // The local day of a change in a year, and the local time of that day
    // at which it happens (wall-clock time of the offset in force before it).
    struct change_day
    {
        enum class form : std::uint8_t
        {
            // Jn: day 1 to 365 of the year, 29 February never counted.
            julian_without_leap_day,
            // n: day 0 to 365 of the year, 29 February counted.
            zero_based,
            // Mm.w.d: weekday d (0 Sunday) of week w (1 to 4, 5 the last) of month m.
            month_week_weekday,
        };
        form kind{form::month_week_weekday};
        int month{0};
        int week{0};
        int day{0};
        // Seconds from local midnight; -167 to 167 hours (a change at "24"
        // is the midnight that ends the day).
        std::int64_t time{7200};

        friend constexpr bool operator==(const change_day &, const change_day &) = default;
    };

    struct summer_time
    {
        std::int64_t offset{0};
        change_day start;
        change_day end;

        friend constexpr bool operator==(const summer_time &, const summer_time &) = default;
    };

    // Seconds east of UTC (the TZ text counts westward: "EST5" is -18000).
    std::int64_t standard_offset{0};
    // Absent for a zone that keeps one offset all year.
    std::optional<summer_time> summer;

    friend constexpr bool operator==(const posix_tz_rule &, const posix_tz_rule &) = default;
};

// The rule of a TZ text; nothing for a text that is not one, or whose summer
// time has no rule of its dates (the form leaves them to each system).
std::optional<posix_tz_rule> parse_posix_tz_rule(std::string_view text);

// A rule's changes over one 400-year cycle of the calendar, after which its
// dates fall on the same weekdays again: the period of any instant is found
// by halving, once the instant is moved into the cycle by whole cycles.
class posix_tz_schedule
{
  public:
    explicit posix_tz_schedule(posix_tz_rule rule);

    // The period that holds the instant. A rule without summer time gives
    // one period without start or end.
    zone_period period_at(std::int64_t utc_seconds) const;

  private:
    struct change
    {
        std::int64_t instant;
        std::int64_t offset_after;
    };

    posix_tz_rule rule_;
    // In order of instant, from two years before the cycle to two after.
    std::vector<change> changes_;
};

} // namespace yvo::util
