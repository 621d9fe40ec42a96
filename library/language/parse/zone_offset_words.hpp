#pragma once

// What a time written with a zone offset (2024-06-02T06:00:00+03:00, -03,
// +0530) is told: the language's time stamps are UTC and take none, so the
// grammar reads such an offset as a number added to the time, or stops at
// its ':'. The words name the offset and the UTC time to write instead.

#include "time/timespec.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yvo::query {

// "{offset} is a zone offset, and time stamps are UTC and take none. Write
// the UTC time, {utc}, or convert in an expression with AT TIME ZONE
// 'zone'.", where utc is `local` less `seconds_east`.
std::string zone_offset_words(std::string_view offset, const yvo::timespec & local,
                              std::int64_t seconds_east);

// A time as these words write it: ISO, in UTC, with its fraction when it has
// one (2024-06-02T03:00:00Z).
std::string utc_time_text(const yvo::timespec & t);

// The seconds east of UTC of an offset's hours and minutes (at most 14
// hours, minutes below 60), before its sign; none for others.
std::optional<std::int64_t> zone_offset_seconds(std::int64_t hours, std::int64_t minutes) noexcept;

} // namespace yvo::query
