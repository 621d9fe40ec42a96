#include "log/text_line.hpp"

#include "time/time_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace yvo::log {

std::size_t format_timestamp(const yvo::timespec & ts, char * out) noexcept
{
    const auto parts = yvo::breakdown_timestamp(ts);
    const auto result =
        fmt::format_to_n(out, max_timestamp_size, "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}Z", parts.year,
                         parts.month, parts.day, parts.hour, parts.minute, parts.second, parts.nanosecond);
    return std::min(result.size, max_timestamp_size);
}

std::size_t format_text_line(const log_packet & packet, char * begin, char * end) noexcept
{
    const auto room = static_cast<std::size_t>(end - begin) - 1;
    char stamp[max_timestamp_size];
    const std::size_t stamp_size = format_timestamp(packet.timestamp, stamp);
    const auto result =
        fmt::format_to_n(begin, room, "{}\t{}\t{}\t{}\t{}", std::string_view{stamp, stamp_size},
                         packet.process_id, packet.thread_id, level_name(packet.level), packet.message);
    const std::size_t length = std::min(result.size, room);
    begin[length] = '\n';
    return length + 1;
}

} // namespace yvo::log
