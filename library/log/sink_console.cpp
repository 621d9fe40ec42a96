#include "log/sink_console.hpp"

#include "log/text_line.hpp"
#include "log/write_fully.hpp"

#include <unistd.h>

#include <cstdio>

namespace yvo::log {

log_sink_console::~log_sink_console()
{
    flush();
}

void log_sink_console::flush() noexcept
{
    std::fflush(stdout);
    std::fflush(stderr);
}

void log_sink_console::send(const log_packet & packet) noexcept
{
    const std::size_t length = format_text_line(packet, buffer_.begin(), buffer_.end());
    write_fully(STDOUT_FILENO, buffer_.begin(), length, ::write);
}

} // namespace yvo::log
