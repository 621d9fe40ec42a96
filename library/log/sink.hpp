#pragma once

#include "log/sink_callback.hpp"
#include "log/sink_console.hpp"
#include "log/sink_file.hpp"
#include "log/sink_file_json.hpp"
#include "log/sink_syslog.hpp"

#include <span>
#include <variant>

namespace yvo::log {

// A destination of records; the order of the alternatives is fixed.
using log_sink =
    std::variant<log_sink_console, log_sink_file, log_sink_file_json, log_sink_syslog, log_sink_callback>;

// Delivers the packets of a batch in order; true when the sink took it.
bool send_to_sink(log_sink & sink, std::span<log_packet * const> batch) noexcept;

} // namespace yvo::log
