#pragma once

#include <cstdint>

namespace yvo::util {

// Seconds since 1970-01-01T00:00:00Z of a civil UTC date and time in the
// proleptic Gregorian calendar. The year is taken as 16 bits and the month and
// day as 8 bits; fields out of range are not refused: a day past the month's
// end runs on into the next month, and hours, minutes and seconds past their
// range add their seconds.
std::int64_t mktime_utc(int year, int month, int day, int hour, int minute, int second) noexcept;

} // namespace yvo::util
