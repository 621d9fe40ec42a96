#include "time/parse_time_text.hpp"
#include "time/ascii_digit.hpp"

#include "time/civil.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace yvo::time {

namespace {

// Reads the fields of a time text from left to right; a field that is not
// there leaves the position where it was.
class time_text_cursor
{
  public:
    explicit time_text_cursor(std::string_view text) noexcept : text_{text} {}

    bool at_end() const noexcept { return at_ == text_.size(); }

    bool take(char c) noexcept
    {
        if (at_ == text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }

    // Exactly `count` decimal digits, at most `max` in value; -1 otherwise.
    std::int64_t fixed_digits(std::size_t count, std::int64_t max) noexcept
    {
        if (text_.size() - at_ < count) return -1;
        std::int64_t value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[at_ + i];
            if (!util::is_digit(c)) return -1;
            value = value * 10 + (c - '0');
        }
        if (value > max) return -1;
        at_ += count;
        return value;
    }

    // The digits from here on, up to `most` of them, appended to `value`;
    // how many there were.
    std::size_t more_digits(std::size_t most, std::int64_t & value) noexcept
    {
        std::size_t count = 0;
        for (; count < most && at_ < text_.size() && util::is_digit(text_[at_]); ++at_, ++count)
            value = value * 10 + (text_[at_] - '0');
        return count;
    }

    // One digit or more after the point: nanoseconds from the first nine,
    // -1 without a digit.
    std::int64_t fraction_nanoseconds() noexcept
    {
        std::int64_t nanoseconds = 0;
        std::size_t digits = 0;
        for (; at_ < text_.size() && util::is_digit(text_[at_]); ++at_, ++digits)
            if (digits < 9) nanoseconds = nanoseconds * 10 + (text_[at_] - '0');
        if (digits == 0) return -1;
        for (; digits < 9; ++digits)
            nanoseconds *= 10;
        return nanoseconds;
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

constexpr std::int64_t no_field = -1;
// The digits of the years 64 bits of seconds reach (292 277 026 596).
constexpr std::size_t max_year_digits = 12;

// None past what 64 bits of seconds hold: no time a table holds.
std::optional<timespec> time_of_seconds(__int128 seconds, std::int64_t nanoseconds) noexcept
{
    if (seconds < std::numeric_limits<std::int64_t>::min() ||
        seconds > std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
    return timespec{static_cast<std::int64_t>(seconds), nanoseconds};
}

struct clock_fields
{
    std::int64_t seconds_of_day = 0;
    std::int64_t nanoseconds = 0;
};

// hh[:mm[:ss[.fraction]]]; none when a field that was begun is not whole.
std::optional<clock_fields> read_clock(time_text_cursor & in) noexcept
{
    const std::int64_t hour = in.fixed_digits(2, 23);
    if (hour == no_field) return std::nullopt;
    clock_fields clock{hour * 3600, 0};
    if (!in.take(':')) return clock;
    const std::int64_t minute = in.fixed_digits(2, 59);
    if (minute == no_field) return std::nullopt;
    clock.seconds_of_day += minute * 60;
    if (!in.take(':')) return clock;
    const std::int64_t second = in.fixed_digits(2, 59);
    if (second == no_field) return std::nullopt;
    clock.seconds_of_day += second;
    if (!in.take('.')) return clock;
    clock.nanoseconds = in.fraction_nanoseconds();
    if (clock.nanoseconds == no_field) return std::nullopt;
    return clock;
}

// Z, ±hh, ±hhmm or ±hh:mm, as seconds east of UTC; 0 without a zone.
std::optional<std::int64_t> read_zone_offset(time_text_cursor & in) noexcept
{
    if (in.take('Z')) return 0;
    const bool west = in.take('-');
    if (!west && !in.take('+')) return 0;
    const std::int64_t sign = west ? -1 : 1;
    const std::int64_t hours = in.fixed_digits(2, 23);
    if (hours == no_field) return std::nullopt;
    std::int64_t minutes = 0;
    if (in.take(':')) {
        minutes = in.fixed_digits(2, 59);
        if (minutes == no_field) return std::nullopt;
    } else if (const std::int64_t written = in.fixed_digits(2, 59); written != no_field) {
        minutes = written;
    }
    return sign * (hours * 3600 + minutes * 60);
}

} // namespace

std::optional<timespec> parse_time_text(std::string_view text) noexcept
{
    time_text_cursor in{text};
    // A year before 0 or after 9999 (a '-' before its digits, or more than
    // four of them), as COPY writes the times a table holds beyond those
    // years, only before a month and a day: "20240601" is no year.
    const bool before_year_0 = in.take('-');
    std::int64_t year = in.fixed_digits(4, 9999);
    if (year == no_field) return std::nullopt;
    const bool wide = in.more_digits(max_year_digits - 4, year) != 0 || before_year_0;
    if (before_year_0) year = -year;
    if (in.at_end()) {
        if (wide) return std::nullopt;
        return timespec{detail::days_from_wide_civil(year, 1, 1) * seconds_per_day, 0};
    }

    if (!in.take('-')) return std::nullopt;
    const std::int64_t month = in.fixed_digits(2, 12);
    if (month == no_field || month == 0 || !in.take('-')) return std::nullopt;
    const std::int64_t day = in.fixed_digits(2, detail::last_day_of_month(year, month));
    if (day == no_field || day == 0) return std::nullopt;
    const __int128 midnight =
        static_cast<__int128>(detail::days_from_wide_civil(year, month, day)) * seconds_per_day;
    if (in.at_end()) return time_of_seconds(midnight, 0);

    if (!in.take('T') && !in.take(' ')) return std::nullopt;
    const auto clock = read_clock(in);
    if (!clock) return std::nullopt;
    const auto offset = read_zone_offset(in);
    if (!offset || !in.at_end()) return std::nullopt;
    return time_of_seconds(midnight + clock->seconds_of_day - *offset, clock->nanoseconds);
}

} // namespace yvo::time
