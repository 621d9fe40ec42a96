#include "language/parse/zone_offset_words.hpp"

#include "time/time_text.hpp"

#include <fmt/format.h>

namespace yvo::query {

std::string zone_offset_words(std::string_view offset, const yvo::timespec & local, std::int64_t seconds_east)
{
    const yvo::timespec utc{local.tv_sec - seconds_east, local.tv_nsec};
    return fmt::format(
        "{} is a zone offset, and time stamps are UTC and take none. Write the UTC time, {}, or "
        "convert in an expression with AT TIME ZONE 'zone'.",
        offset, utc_time_text(utc));
}

std::string utc_time_text(const yvo::timespec & t)
{
    if (t.tv_nsec == 0) return util::to_iso_extended_string_utc(t.tv_sec);
    return util::detail::to_datetime(t) + "Z";
}

std::optional<std::int64_t> zone_offset_seconds(std::int64_t hours, std::int64_t minutes) noexcept
{
    if (hours < 0 || hours > 14 || minutes < 0 || minutes >= 60) return std::nullopt;
    return hours * 3600 + minutes * 60;
}

} // namespace yvo::query
