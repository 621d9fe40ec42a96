#pragma once

#include "log/log_packet.hpp"

#include <span>

namespace yvo::log {

// Sends each record's text to the system log as "yvo", with the process id,
// facility user, at the priority of its level.
class log_sink_syslog
{
  public:
    // One connection per batch.
    bool deliver(std::span<log_packet * const> batch) noexcept;
};

// The system-log priority of a level (unknown levels: info).
int syslog_priority(level lvl) noexcept;

} // namespace yvo::log
