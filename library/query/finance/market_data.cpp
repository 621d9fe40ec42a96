#include "query/finance/market_data.hpp"

#include "time/time_text.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <limits>

namespace yvo::finance {

orderbook_result failed_orderbook(yvo_error_t code)
{
    return orderbook_result{query::row_results{}, code};
}

std::int64_t step_nanoseconds(const time::duration & step) noexcept
{
    constexpr __int128 month_seconds = 2'629'746;
    constexpr __int128 day_seconds = 86'400;
    const __int128 seconds = (static_cast<__int128>(step.years) * 12 + step.months) * month_seconds +
                             static_cast<__int128>(step.days) * day_seconds + step.seconds;
    const __int128 total = seconds * 1'000'000'000 + step.nanoseconds;
    constexpr __int128 high = std::numeric_limits<std::int64_t>::max();
    constexpr __int128 low = std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(total > high ? high : total < low ? low : total);
}

__int128 to_nanoseconds(yvo::timespec t) noexcept
{
    return static_cast<__int128>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

yvo::timespec add_nanoseconds(yvo::timespec t, __int128 nanoseconds) noexcept
{
    const __int128 total = to_nanoseconds(t) + nanoseconds;
    __int128 seconds = total / 1'000'000'000;
    __int128 rest = total % 1'000'000'000;
    if (rest < 0) {
        rest += 1'000'000'000;
        --seconds;
    }
    constexpr __int128 high = std::numeric_limits<std::int64_t>::max();
    constexpr __int128 low = std::numeric_limits<std::int64_t>::min();
    if (seconds > high) return {std::numeric_limits<std::int64_t>::max(), 999'999'999};
    if (seconds < low) return {std::numeric_limits<std::int64_t>::min(), 0};
    return {static_cast<std::int64_t>(seconds), static_cast<std::int64_t>(rest)};
}

std::string describe_time(yvo::timespec t)
{
    return fmt::format("{}.{:09d}", util::to_iso_extended_string_utc(t.tv_sec), t.tv_nsec);
}

std::string describe_interval(const time::interval & range)
{
    return fmt::format("[{}, {})", describe_time(range.begin), describe_time(range.end));
}

void write_time_cell(yvo_point_result_t & cell, yvo::timespec t) noexcept
{
    if (t.is_null()) {
        cell = yvo_point_result_t{yvo_query_result_none, {0, 0}};
        return;
    }
    cell = yvo_point_result_t{yvo_query_result_timestamp,
                              {static_cast<std::uint64_t>(t.tv_sec), static_cast<std::uint64_t>(t.tv_nsec)}};
}

void write_double_cell(yvo_point_result_t & cell, double value) noexcept
{
    cell = yvo_point_result_t{yvo_query_result_double, {std::bit_cast<std::uint64_t>(value), 0}};
}

void write_int64_cell(yvo_point_result_t & cell, std::int64_t value) noexcept
{
    cell = yvo_point_result_t{yvo_query_result_int64, {static_cast<std::uint64_t>(value), 0}};
}

void write_text_cell(yvo_point_result_t & cell, std::string_view text) noexcept
{
    cell =
        yvo_point_result_t{yvo_query_result_string,
                           {text.empty() ? 0 : reinterpret_cast<std::uintptr_t>(text.data()), text.size()}};
}

} // namespace yvo::finance
