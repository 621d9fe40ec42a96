#pragma once

#include "log/client_info.hpp"
#include "log/log_packet.hpp"

#include <fmt/core.h>

namespace yvo::log {

// Stamps a packet with the current time, the level and the calling thread
// and process, copies the client information (or empties it) and formats the
// text into its buffer, cut at max_message_size characters. False, with the
// message emptied, when copying or formatting failed.
bool fill_packet(log_packet & packet, level lvl, const client_info * info, fmt::string_view format,
                 fmt::format_args args) noexcept;

} // namespace yvo::log
