#pragma once

// The rows the soak writes. A row is known by its writer `w` (a thread and
// the table it writes) and its number `k` within that writer; `op` is the
// call that wrote it. Its time, value and text follow from (w, k), so the
// model keeps only what each call claimed, never the rows themselves.

#include <cstdint>
#include <cstdio>
#include <string>

namespace soak_load {

// 2024-01-01T00:00:00Z: the rows spread over that day, so that every writer
// keeps writing into every hour, the counted one included.
inline constexpr std::int64_t day_start_s = 1704067200;
inline constexpr std::int64_t day_ms = 86'400'000;

inline std::int64_t row_time_ms(std::int64_t w, std::int64_t k)
{
    return (k * 7919 + w * 104'729) % day_ms;
}

inline std::int64_t row_time_ns(std::int64_t w, std::int64_t k)
{
    return (day_start_s * 1000 + row_time_ms(w, k)) * 1'000'000;
}

inline double row_value(std::int64_t w, std::int64_t k)
{
    return static_cast<double>(k) * 0.5 + static_cast<double>(w);
}

// Texts of 5 to 60 bytes: replies of strings of many lengths.
inline std::string row_text(std::int64_t w, std::int64_t k)
{
    std::string text = "w" + std::to_string(w) + "k" + std::to_string(k);
    text.append(static_cast<std::size_t>(k % 48), 'x');
    return text;
}

// A time of the day as the query language writes it, to the millisecond.
inline std::string time_literal(std::int64_t ms_in_day)
{
    char text[40];
    std::snprintf(text, sizeof text, "2024-01-01T%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms_in_day / 3'600'000),
                  static_cast<long long>(ms_in_day / 60'000 % 60), static_cast<long long>(ms_in_day / 1000 % 60),
                  static_cast<long long>(ms_in_day % 1000));
    return text;
}

// The tables of the load, and the columns each has.
inline constexpr const char * shared_table = "soak_shared";
inline constexpr const char * single_table = "soak_single";
inline constexpr const char * imported_table = "soak_imported";
inline constexpr const char * table_columns =
    "($timestamp TIMESTAMP, w INT64, k INT64, op INT64, v DOUBLE, s STRING) SHARD_SIZE = 1h";

} // namespace soak_load
