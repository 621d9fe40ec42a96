#include "client/handle/connection_broker.hpp"

namespace yvo::client {

connection_broker::connection_broker(std::int64_t timeout_ms, std::uint64_t connections_per_address,
                                     std::uint64_t thread_count, compression_codec codec,
                                     std::uint64_t client_max_in_buf_size, std::uint64_t second_buffer_size)
    : thread_count_{thread_count}
{
    // The per-address limit is shared between the two pools.
    for (pool_settings * pool : {&sync_, &async_}) {
        pool->timeout_ms.store(timeout_ms, std::memory_order_relaxed);
        pool->connections_per_address.store(connections_per_address / 2, std::memory_order_relaxed);
        pool->codec.store(codec, std::memory_order_relaxed);
        pool->client_max_in_buf_size.store(client_max_in_buf_size, std::memory_order_relaxed);
        pool->second_buffer_size.store(second_buffer_size, std::memory_order_relaxed);
    }
}

compression_codec codec_of_compression(std::int32_t compression) noexcept
{
    switch (compression) {
    case 1:
        return compression_codec::lz4;
    case 3:
        return compression_codec::zstd;
    default:
        return compression_codec::none;
    }
}

boost::system::error_code start_broker_service(connection_broker &) noexcept
{
    // Nothing to start until the transport's event loop runs behind the pools.
    return {};
}

} // namespace yvo::client
