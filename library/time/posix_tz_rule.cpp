#include "time/posix_tz_rule.hpp"

#include "time/ascii_digit.hpp"
#include "time/civil.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace yvo::util {

namespace {

constexpr std::int64_t seconds_per_hour = 3600;

// A left-to-right reader of a TZ text; every read gives nothing and leaves
// the position where it was when the text does not hold what it reads.
class tz_text_reader
{
  public:
    explicit tz_text_reader(std::string_view text) : text_{text} {}

    bool at_end() const noexcept { return at_ == text_.size(); }
    bool next_is(char c) const noexcept { return at_ < text_.size() && text_[at_] == c; }
    bool next_is_digit() const noexcept { return at_ < text_.size() && is_digit(text_[at_]); }
    bool next_is_sign() const noexcept { return next_is('+') || next_is('-'); }

    bool take(char c) noexcept
    {
        if (!next_is(c)) return false;
        ++at_;
        return true;
    }

    // An abbreviation: three or more letters, or "<...>" with letters,
    // digits and signs (the form of numeric names such as "<-03>").
    bool skip_name() noexcept
    {
        const std::size_t from = at_;
        if (take('<')) {
            while (at_ < text_.size() &&
                   (is_letter(text_[at_]) || is_digit(text_[at_]) || text_[at_] == '+' || text_[at_] == '-'))
                ++at_;
            if (at_ > from + 1 && take('>')) return true;
        } else {
            while (at_ < text_.size() && is_letter(text_[at_]))
                ++at_;
            if (at_ >= from + 3) return true;
        }
        at_ = from;
        return false;
    }

    // A number of at most `digits` digits, no greater than `largest`.
    std::optional<std::int64_t> number(std::size_t digits, std::int64_t largest) noexcept
    {
        const std::size_t from = at_;
        std::int64_t value = 0;
        while (at_ < text_.size() && at_ - from < digits && is_digit(text_[at_]))
            value = value * 10 + (text_[at_++] - '0');
        if (at_ == from || value > largest) {
            at_ = from;
            return std::nullopt;
        }
        return value;
    }

    // [+|-]hh[:mm[:ss]] in seconds, hours up to `largest_hour`.
    std::optional<std::int64_t> signed_clock_time(std::int64_t largest_hour) noexcept
    {
        const std::size_t from = at_;
        const bool negative = take('-');
        if (!negative) take('+');
        const auto hours = number(3, largest_hour);
        std::optional<std::int64_t> minutes = 0;
        std::optional<std::int64_t> seconds = 0;
        if (hours && take(':')) {
            minutes = number(2, 59);
            if (minutes && take(':')) seconds = number(2, 59);
        }
        if (!hours || !minutes || !seconds) {
            at_ = from;
            return std::nullopt;
        }
        const std::int64_t total = *hours * seconds_per_hour + *minutes * 60 + *seconds;
        return negative ? -total : total;
    }

  private:
    static bool is_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    std::string_view text_;
    std::size_t at_ = 0;
};

// Offsets of the TZ text run from 0 to 24 hours; the times of the changes
// from -167 to 167 (the extension that zone files use for rules such as
// "M3.4.4/50").
constexpr std::int64_t largest_offset_hour = 24;
constexpr std::int64_t largest_change_hour = 167;

std::optional<posix_tz_rule::change_day> read_change_day(tz_text_reader & in)
{
    using form = posix_tz_rule::change_day::form;
    posix_tz_rule::change_day day;
    if (in.take('M')) {
        const auto month = in.number(2, 12);
        if (!month || *month < 1 || !in.take('.')) return std::nullopt;
        const auto week = in.number(1, 5);
        if (!week || *week < 1 || !in.take('.')) return std::nullopt;
        const auto weekday = in.number(1, 6);
        if (!weekday) return std::nullopt;
        day.kind = form::month_week_weekday;
        day.month = static_cast<int>(*month);
        day.week = static_cast<int>(*week);
        day.day = static_cast<int>(*weekday);
    } else if (in.take('J')) {
        const auto number = in.number(3, 365);
        if (!number || *number < 1) return std::nullopt;
        day.kind = form::julian_without_leap_day;
        day.day = static_cast<int>(*number);
    } else {
        const auto number = in.number(3, 365);
        if (!number) return std::nullopt;
        day.kind = form::zero_based;
        day.day = static_cast<int>(*number);
    }
    if (in.take('/')) {
        const auto time = in.signed_clock_time(largest_change_hour);
        if (!time) return std::nullopt;
        day.time = *time;
    }
    return day;
}

// The local day number (days since 1970-01-01) of a change in `year`.
std::int64_t local_day_of(const posix_tz_rule::change_day & change, std::int16_t year) noexcept
{
    using form = posix_tz_rule::change_day::form;
    const std::int64_t new_year = time::detail::days_from_civil(year, 1, 1);
    switch (change.kind) {
    case form::julian_without_leap_day: {
        const bool after_leap_day = time::detail::is_leap_year(year) && change.day >= 60;
        return new_year + change.day - 1 + (after_leap_day ? 1 : 0);
    }
    case form::zero_based:
        return new_year + change.day;
    case form::month_week_weekday:
        break;
    }
    const std::int64_t first = time::detail::days_from_civil(year, change.month, 1);
    const std::int64_t to_weekday = (change.day - time::detail::weekday_of_day(first) + 7) % 7;
    std::int64_t day = first + to_weekday + 7 * (change.week - 1);
    // Week 5 is the last such weekday, whether the month has four or five.
    if (day >= first + time::detail::last_day_of_month(year, change.month)) day -= 7;
    return day;
}

// The calendar repeats itself, weekdays included, every 400 years.
constexpr std::int64_t cycle_seconds = 146'097 * time::seconds_per_day;
// The cycle the schedule lists: 2000 to 2399.
constexpr std::int16_t cycle_first_year = 2000;
constexpr std::int64_t cycle_start = 946'684'800;

std::int64_t saturated(__int128 value) noexcept
{
    if (value < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    if (value > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value);
}

} // namespace

std::optional<posix_tz_rule> parse_posix_tz_rule(std::string_view text)
{
    tz_text_reader in{text};
    posix_tz_rule rule;
    if (!in.skip_name()) return std::nullopt;
    const auto standard = in.signed_clock_time(largest_offset_hour);
    if (!standard) return std::nullopt;
    rule.standard_offset = -*standard;
    if (in.at_end()) return rule;

    if (!in.skip_name()) return std::nullopt;
    posix_tz_rule::summer_time summer;
    // One hour ahead of standard time unless the text says otherwise.
    summer.offset = rule.standard_offset + seconds_per_hour;
    if (in.next_is_digit() || in.next_is_sign()) {
        const auto offset = in.signed_clock_time(largest_offset_hour);
        if (!offset) return std::nullopt;
        summer.offset = -*offset;
    }
    if (!in.take(',')) return std::nullopt;
    const auto start = read_change_day(in);
    if (!start || !in.take(',')) return std::nullopt;
    const auto end = read_change_day(in);
    if (!end || !in.at_end()) return std::nullopt;
    summer.start = *start;
    summer.end = *end;
    rule.summer = summer;
    return rule;
}

posix_tz_schedule::posix_tz_schedule(posix_tz_rule rule) : rule_{std::move(rule)}
{
    if (!rule_.summer) return;
    const auto & summer = *rule_.summer;
    // A change's local time may lie up to a week from its day, and the
    // rule's dates near either end of the year: with two years more on each
    // side, the changes listed surely bracket every instant of the cycle.
    changes_.reserve(2 * (400 + 4));
    for (int y = cycle_first_year - 2; y < cycle_first_year + 400 + 2; ++y) {
        const auto year = static_cast<std::int16_t>(y);
        // Each change is read on the clock of the offset it ends.
        const change start{local_day_of(summer.start, year) * time::seconds_per_day + summer.start.time -
                               rule_.standard_offset,
                           summer.offset};
        const change end{local_day_of(summer.end, year) * time::seconds_per_day + summer.end.time -
                             summer.offset,
                         rule_.standard_offset};
        changes_.push_back(start.instant <= end.instant ? start : end);
        changes_.push_back(start.instant <= end.instant ? end : start);
    }
    // Changes at the same instant keep the order of their years: the later
    // one is in force (a zone on summer time all year ends it and starts it
    // again at one instant).
    std::stable_sort(changes_.begin(), changes_.end(),
                     [](const change & a, const change & b) { return a.instant < b.instant; });
}

zone_period posix_tz_schedule::period_at(std::int64_t utc_seconds) const
{
    if (!rule_.summer)
        return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                rule_.standard_offset};
    // Whole cycles move the instant into the one listed, and the period back.
    const __int128 from_start = static_cast<__int128>(utc_seconds) - cycle_start;
    __int128 cycles = from_start / cycle_seconds;
    if (from_start % cycle_seconds < 0) --cycles;
    const __int128 moved_by = cycles * cycle_seconds;
    const auto within = static_cast<std::int64_t>(utc_seconds - moved_by);
    const auto next = std::upper_bound(changes_.begin(), changes_.end(), within,
                                       [](std::int64_t t, const change & c) { return t < c.instant; });
    const auto & in_force = *std::prev(next);
    return {saturated(in_force.instant + moved_by), saturated(next->instant + moved_by),
            in_force.offset_after};
}

} // namespace yvo::util
