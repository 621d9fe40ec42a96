#pragma once

#include "log/log_packet.hpp"

#include <string_view>

namespace yvo::log::test_support {

// Makes `text` the packet's message.
inline void set_message(log_packet & packet, std::string_view text)
{
    packet.buffer.clear();
    packet.buffer.append(text.data(), text.data() + text.size());
    packet.message = {packet.buffer.data(), packet.buffer.size()};
}

// The record of the sinks' examples: 2024-03-09T07:05:02.000123456Z,
// process 4711, thread 4712.
inline void fill_example(log_packet & packet, std::string_view text, level lvl = level::info)
{
    packet.timestamp = {1709967902, 123456};
    packet.process_id = 4711;
    packet.thread_id = 4712;
    packet.level = lvl;
    packet.flags = 0;
    packet.client_info.clear();
    set_message(packet, text);
}

} // namespace yvo::log::test_support
