#pragma once

#include "log/log_packet.hpp"

#include <cstddef>

namespace yvo::log {

// Longest time stamp text (a year of up to 20 characters included).
inline constexpr std::size_t max_timestamp_size = 64;

// Writes the record's time in UTC as 2024-03-09T07:05:02.000123456Z into
// `out` (room for max_timestamp_size characters); returns the length.
std::size_t format_timestamp(const yvo::timespec & ts, char * out) noexcept;

// Writes the tab-separated text line of a record (time, process id, thread
// id, level name, message) into [begin, end): at most end - begin - 1
// characters, then a line feed even when the text was cut. Returns the
// length of the line. `end - begin` must be at least 1.
std::size_t format_text_line(const log_packet & packet, char * begin, char * end) noexcept;

} // namespace yvo::log
