#pragma once

#include "log/line_buffer.hpp"
#include "log/log_packet.hpp"

namespace yvo::log {

// Writes text lines to standard output.
class log_sink_console
{
  public:
    // Also unties the standard streams from C stdio for the rest of the process.
    log_sink_console();
    log_sink_console(const log_sink_console &) = default;
    log_sink_console(log_sink_console &&) noexcept = default;
    log_sink_console & operator=(const log_sink_console &) = default;
    log_sink_console & operator=(log_sink_console &&) noexcept = default;
    ~log_sink_console();

    // Flushes standard output and standard error.
    static void flush() noexcept;

    // Writes one text line.
    void send(const log_packet & packet) noexcept;

  private:
    line_buffer buffer_;
};

} // namespace yvo::log
