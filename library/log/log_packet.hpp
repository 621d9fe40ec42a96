#pragma once

#include "log/client_info.hpp"
#include "log/level.hpp"
#include "time/timespec.hpp"

#include <boost/unordered/unordered_flat_map.hpp>
#include <fmt/format.h>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <string_view>

namespace yvo::log {

// One record. Packets belong to the logger: sinks are lent a batch for one
// delivery, after which the packets are reused; a sink that needs a record
// later copies it. The text is not zero-terminated: use `message`'s length.
struct log_packet
{
    // The message is already JSON text and is written unquoted by the JSON sink.
    static constexpr std::uint32_t message_is_json = 1u;

    // Longest text kept; longer records are cut here.
    static constexpr std::size_t max_message_size = 65000;

    yvo::timespec timestamp{};
    log::level level = level::info;
    std::uint32_t thread_id = 0;
    std::uint32_t process_id = 0;
    std::uint32_t flags = 0;
    log::client_info client_info;
    std::string_view message;
    // Short texts stay inside the packet; the heap part survives reuse so that
    // a thread logging long texts does not allocate each time.
    fmt::basic_memory_buffer<char, 500, tbb::scalable_allocator<char>> buffer;
};

} // namespace yvo::log
