#pragma once

#include "log/log_packet.hpp"

#include <cstddef>

namespace yvo::log {

// Writes the JSON line of a record into [begin, end): one object without
// spaces ("timestamp", "process_id", "thread_id", "level", "message", then
// one "client_" member per client information pair), then a line feed.
// A record too long for the room is cut inside its strings, never inside an
// escape, and the line still ends with the closing brace and line feed, so
// every line stays valid JSON. Returns the length. `end - begin` must leave
// room for the fixed members (a few hundred bytes).
std::size_t format_json_line(const log_packet & packet, char * begin, char * end) noexcept;

} // namespace yvo::log
