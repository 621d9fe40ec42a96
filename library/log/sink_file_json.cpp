#include "log/sink_file_json.hpp"

#include "log/json_line.hpp"

namespace yvo::log {

std::size_t log_sink_file_json::format(const log_packet & packet) noexcept
{
    return format_json_line(packet, file_.buffer().begin(), file_.buffer().end());
}

void log_sink_file_json::send(const log_packet & packet) noexcept
{
    file_.write(file_.buffer().begin(), format(packet));
}

bool log_sink_file_json::deliver(std::span<log_packet * const> batch) noexcept
{
    return file_.deliver(batch, format_json_line);
}

} // namespace yvo::log
