#include "log/packet_fill.hpp"

#include "log/caller_ids.hpp"

#include <algorithm>
#include <chrono>

namespace yvo::log {

namespace {

yvo::timespec system_time() noexcept
{
    const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    return {count / yvo::timespec::nanoseconds_per_second, count % yvo::timespec::nanoseconds_per_second};
}

// Formats straight into the packet's buffer; a text longer than the buffer
// grows it once (up to the cut) and is formatted again.
void format_message(log_packet & packet, fmt::string_view format, fmt::format_args args)
{
    auto & buffer = packet.buffer;
    buffer.clear();
    std::size_t room = std::min(buffer.capacity(), log_packet::max_message_size);
    auto result = fmt::vformat_to_n(buffer.data(), room, format, args);
    if (result.size > room && room < log_packet::max_message_size) {
        buffer.reserve(std::min(result.size, log_packet::max_message_size));
        room = std::min(buffer.capacity(), log_packet::max_message_size);
        result = fmt::vformat_to_n(buffer.data(), room, format, args);
    }
    buffer.resize(std::min(result.size, room));
    packet.message = {buffer.data(), buffer.size()};
}

} // namespace

bool fill_packet(log_packet & packet, level lvl, const client_info * info, fmt::string_view format,
                 fmt::format_args args) noexcept
{
    packet.timestamp = system_time();
    packet.level = lvl;
    const caller_ids ids = current_caller_ids();
    packet.thread_id = ids.thread_id;
    packet.process_id = ids.process_id;
    packet.flags = 0;
    try {
        if (info) {
            packet.client_info = *info;
        } else {
            packet.client_info.clear();
        }
        format_message(packet, format, args);
        return true;
    } catch (...) {
        packet.message = {};
        return false;
    }
}

} // namespace yvo::log
