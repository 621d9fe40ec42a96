#pragma once

#include "log/line_buffer.hpp"
#include "log/log_packet.hpp"

namespace yvo::log {

// Writes text lines to standard output, each with one write to the
// descriptor: the host's stream objects and their buffers are never touched
// from the delivering thread, so a host thread that prints at the same time
// does not race with it, and lines do not interleave.
class log_sink_console
{
  public:
    log_sink_console() = default;
    log_sink_console(const log_sink_console &) = default;
    log_sink_console(log_sink_console &&) noexcept = default;
    log_sink_console & operator=(const log_sink_console &) = default;
    log_sink_console & operator=(log_sink_console &&) noexcept = default;
    ~log_sink_console();

    // Flushes the C streams of standard output and standard error (which
    // also hold what the synchronised C++ streams wrote); their own locks
    // make this safe beside the host's threads.
    static void flush() noexcept;

    // Writes one text line.
    void send(const log_packet & packet) noexcept;

  private:
    line_buffer buffer_;
};

} // namespace yvo::log
