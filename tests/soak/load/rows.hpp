#pragma once

// The rows the soak writes. A row is known by its writer `w` (a thread and
// the table it writes) and its number `k` within that writer; `op` is the
// call that wrote it. Its time, value and text follow from (w, k), so the
// model keeps only what each call claimed, never the rows themselves.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace soak_load {

// Each writer's rows follow one another 10 ms apart from 2024-01-01T00:00:00Z
// (shifted by the writer's last digit), so that a range of a fixed length
// behind the writers holds as many rows all along: the reads of the load
// stay the same size while the tables grow. The writer of the hourly table
// puts its rows an hour apart, one in each of its shards, so that its
// pushes reach many shards and the table's shards grow in number.
inline constexpr std::int64_t start_s = 1704067200;
inline constexpr std::int64_t row_spacing_ms = 10;
inline constexpr std::int64_t hourly_writer = 40;
inline constexpr std::int64_t hour_ms = 3'600'000;

inline std::int64_t row_spacing_ms_of(std::int64_t w)
{
    return w == hourly_writer ? hour_ms : row_spacing_ms;
}

inline std::int64_t row_time_ms(std::int64_t w, std::int64_t k)
{
    return k * row_spacing_ms_of(w) + w % 10;
}

inline std::int64_t row_time_ns(std::int64_t w, std::int64_t k)
{
    return (start_s * 1000 + row_time_ms(w, k)) * 1'000'000;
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

// A time `ms` after the start, as the query language writes it.
inline std::string time_literal(std::int64_t ms)
{
    const std::time_t seconds = static_cast<std::time_t>(start_s + ms / 1000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lld", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<long long>(ms % 1000));
    return text;
}

// The tables of the load, and the columns each has.
inline constexpr const char * shared_table = "soak_shared";
inline constexpr const char * single_table = "soak_single";
inline constexpr const char * imported_table = "soak_imported";
inline constexpr const char * hourly_table = "soak_hourly";
inline constexpr const char * table_columns =
    "($timestamp TIMESTAMP, w INT64, k INT64, op INT64, v DOUBLE, s STRING) SHARD_SIZE = 1h";

} // namespace soak_load
