#pragma once

#include "network/compression_header.hpp"

#include <boost/system/error_code.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

namespace yvo::client {

using protocol::compression_codec;

// What one connection pool gives the connections it creates. Every field may
// be read by request threads while a setter changes it.
struct pool_settings
{
    std::atomic<std::int64_t> timeout_ms{0};
    std::atomic<std::uint64_t> connections_per_address{0};
    std::atomic<compression_codec> codec{compression_codec::none};
    std::atomic<bool> encryption{false};
    std::atomic<std::uint64_t> client_max_in_buf_size{0};
    // Handed to every connection; no operation reads it.
    std::atomic<std::uint64_t> second_buffer_size{0};
};

// The handle's connection broker: its two pools, "sync" for blocking
// requests and "async" for grouped ones, and the number of threads that run
// their completions. The sockets themselves belong to the transport.
class connection_broker
{
  public:
    connection_broker(std::int64_t timeout_ms, std::uint64_t connections_per_address,
                      std::uint64_t thread_count, compression_codec codec,
                      std::uint64_t client_max_in_buf_size, std::uint64_t second_buffer_size);

    connection_broker(const connection_broker &) = delete;
    connection_broker & operator=(const connection_broker &) = delete;

    pool_settings & sync_pool() noexcept { return sync_; }
    pool_settings & async_pool() noexcept { return async_; }
    const pool_settings & sync_pool() const noexcept { return sync_; }
    const pool_settings & async_pool() const noexcept { return async_; }

    std::uint64_t thread_count() const noexcept { return thread_count_; }

    // The same value into both pools.
    template <typename Field, typename Value> void set_both(Field pool_settings::*field, Value value) noexcept
    {
        (sync_.*field).store(value, std::memory_order_relaxed);
        (async_.*field).store(value, std::memory_order_relaxed);
        changes_.fetch_add(1, std::memory_order_release);
    }

    // Releases every pooled connection, so that the next request connects
    // anew with the current settings and security material.
    void drop_pooled_connections() noexcept { drops_.fetch_add(1, std::memory_order_release); }
    std::uint64_t pooled_connection_drops() const noexcept { return drops_.load(std::memory_order_acquire); }

    // Counts the setting changes: the transport compares it with the count
    // it last applied, one load per request.
    std::uint64_t setting_changes() const noexcept { return changes_.load(std::memory_order_acquire); }

    // The size the last reply refused as larger than the input buffer
    // announced (0: none yet), written by the connections, so that a read
    // that cannot be made smaller says how large its answer was. Shared with
    // the connections, which may outlive a call.
    const std::shared_ptr<std::atomic<std::uint64_t>> & refused_reply_size() const noexcept
    {
        return refused_reply_size_;
    }

  private:
    pool_settings sync_;
    pool_settings async_;
    std::uint64_t thread_count_;
    std::atomic<std::uint64_t> drops_{0};
    std::atomic<std::uint64_t> changes_{0};
    std::shared_ptr<std::atomic<std::uint64_t>> refused_reply_size_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
};

// The codec that a yvo_compression_t value selects: LZ4 for 1, zstd for 3,
// none for anything else.
compression_codec codec_of_compression(std::int32_t compression) noexcept;

// Starts a broker's service (its event loop and pools).
using broker_starter = boost::system::error_code (*)(connection_broker &);

boost::system::error_code start_broker_service(connection_broker & broker) noexcept;

} // namespace yvo::client
