#include "time/time_text.hpp"

#include "time/civil.hpp"
#include "time/wrapping.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace yvo {

broken_down_timestamp breakdown_timestamp(const timespec & t) noexcept
{
    const std::int64_t day_number = time::detail::floor_day(t.tv_sec);
    const std::int64_t seconds = time::detail::time_of_day(t.tv_sec);
    const time::year_month_day date = time::detail::civil_from_days(day_number);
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
    const field fields[] = {{b.year, 4, '.'},   {b.month, 2, '.'},  {b.day, 2, 'T'},         {b.hour, 2, '.'},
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

namespace {

// A cursor over the text that reads the fixed-width fields of the form.
class iso_reader
{
public:
    explicit iso_reader(std::string_view text) : text_(text) {}

    // An optional sign, then exactly `digits` decimal digits.
    std::optional<std::int64_t> field(std::size_t digits)
    {
        bool negative = false;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
            negative = text_[pos_] == '-';
            ++pos_;
        }
        if (text_.size() - pos_ < digits) return std::nullopt;
        std::int64_t value = 0;
        for (std::size_t i = 0; i < digits; ++i, ++pos_) {
            const char c = text_[pos_];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return negative ? -value : value;
    }

    bool literal(char c)
    {
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

std::int64_t from_iso_extended_string_utc(std::string_view text) noexcept
{
    iso_reader r(text);
    const auto year = r.field(4);
    if (!year || !r.literal('-')) return 0;
    const auto month = r.field(2);
    if (!month || !r.literal('-')) return 0;
    const auto day = r.field(2);
    if (!day || !r.literal('T')) return 0;
    const auto hour = r.field(2);
    if (!hour || !r.literal(':')) return 0;
    const auto minute = r.field(2);
    if (!minute || !r.literal(':')) return 0;
    const auto second = r.field(2);
    if (!second) return 0;
    const std::int64_t day_number =
        time::detail::days_from_civil(static_cast<std::int16_t>(*year), *month, *day);
    return day_number * time::seconds_per_day + *hour * 3600 + *minute * 60 + *second;
}

} // namespace yvo::util
