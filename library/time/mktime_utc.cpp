#include "time/mktime_utc.hpp"

namespace yvo::util {

std::int64_t mktime_utc(int year, int month, int day, int hour, int minute, int second) noexcept
{
    // The day count is taken modulo 2^32, the shift of the year keeping every
    // 16-bit year positive; March starts the computed year so that the leap
    // day falls at its end.
    const auto civil_month = static_cast<std::uint8_t>(month);
    const bool january_or_february = civil_month == 1 || civil_month == 2;
    const std::uint32_t y =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(year)) + 1'468'000 -
                                   (january_or_february ? 1 : 0));
    const std::uint32_t m = civil_month + (january_or_february ? 12u : 0u);
    const std::uint32_t days = 1461u * y / 4u - y / 100u + y / 400u + (979u * m - 2919u) / 32u +
                               static_cast<std::uint8_t>(day) - 536'895'459u;
    const std::int64_t time_of_day = std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
    return std::int64_t{static_cast<std::int32_t>(days)} * 86'400 + time_of_day;
}

} // namespace yvo::util
