#include "time/time_text.hpp"

#include "time/civil.hpp"
#include "time/wrapping.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace yvo {

broken_down_timestamp breakdown_timestamp(const timespec & t) noexcept
{
    const std::int64_t day_number = time::detail::floor_day(t.tv_sec);
    const std::int64_t seconds = time::detail::time_of_day(t.tv_sec);
    // Every year a 64-bit count of seconds reaches: a damaged file's time
    // far past 2262 is named as it is in a refusal, not with a wrapped year.
    const time::detail::wide_year_month_day date = time::detail::wide_civil_from_days(day_number);
    return {date.year, date.month, date.day, seconds / 3600, seconds % 3600 / 60, seconds % 60, t.tv_nsec};
}

namespace {

// Writes v in decimal, left-padded with '0' to width and cut to its first
// width characters. A negative value has no such form.
bool write_field(std::string & out, std::int64_t v, std::size_t width)
{
    if (v < 0) return false;
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), v).ptr;
    const auto length = static_cast<std::size_t>(end - digits.data());
    if (length < width) out.append(width - length, '0');
    out.append(digits.data(), std::min(length, width));
    return true;
}

} // namespace

std::string humanize_timestamp(const timespec & t)
{
    if (t == timespec{}) return "infinite";
    const broken_down_timestamp b = breakdown_timestamp(t);
    struct field
    {
        std::int64_t value;
        std::size_t width;
        char after;
    };
    const field fields[] = {{b.year, 4, '.'},   {b.month, 2, '.'},  {b.day, 2, 'T'},        {b.hour, 2, '.'},
                            {b.minute, 2, '.'}, {b.second, 2, '.'}, {b.nanosecond, 9, '\0'}};
    std::string out;
    out.reserve(33);
    for (const field & f : fields) {
        if (!write_field(out, f.value, f.width)) return "invalid time";
        if (f.after != '\0') out.push_back(f.after);
    }
    out += " UTC";
    return out;
}

} // namespace yvo

namespace yvo::util {

namespace detail {

std::string to_datetime(std::int64_t seconds, std::int64_t nanoseconds)
{
    const broken_down_timestamp b = breakdown_timestamp({seconds, nanoseconds});
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:09d}", b.year, b.month, b.day, b.hour,
                       b.minute, b.second, b.nanosecond);
}

} // namespace detail

std::string to_iso_extended_string_utc(std::int64_t seconds)
{
    const broken_down_timestamp b = breakdown_timestamp({seconds, 0});
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", b.year, b.month, b.day, b.hour, b.minute,
                       b.second);
}

} // namespace yvo::util
