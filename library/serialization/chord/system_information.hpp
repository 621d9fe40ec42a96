#pragma once

#include <cstdint>

namespace yvo::kernel {

// The numbers a node reports about itself on request; the client asks for
// these five only.
enum class system_get_information : std::uint8_t
{
    replication_factor = 2,
    server_max_in_buf_size = 3,
    profiling_enabled = 5,
    async_pipelines_flush_enabled = 6,
    async_pipelines_queue_length = 7,
};

} // namespace yvo::kernel
