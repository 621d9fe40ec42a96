#include "log/sink_console.hpp"

#include "log/text_line.hpp"

#include <iostream>

namespace yvo::log {

log_sink_console::log_sink_console()
{
    std::ios_base::sync_with_stdio(false);
}

log_sink_console::~log_sink_console()
{
    flush();
}

void log_sink_console::flush() noexcept
{
    std::cout.flush();
    std::cerr.flush();
}

void log_sink_console::send(const log_packet & packet) noexcept
{
    const std::size_t length = format_text_line(packet, buffer_.begin(), buffer_.end());
    std::cout.write(buffer_.begin(), static_cast<std::streamsize>(length));
}

} // namespace yvo::log
