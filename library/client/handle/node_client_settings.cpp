#include "client/handle/handle_transport.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/handle/parquet_codecs.hpp"
#include "client/handle/thread_pool.hpp"
#include "errors/map_error.hpp"
#include "log/emit.hpp"

#include <date/tz.h>

#include <limits>
#include <mutex>
#include <shared_mutex>

namespace yvo::client {

namespace {

constexpr std::int64_t min_timeout_ms = 1000;
constexpr std::uint64_t min_client_max_in_buf_size = 1500;
constexpr std::uint64_t min_connections_per_address = 2;
constexpr std::uint64_t max_connections_per_address = 100000;
constexpr std::uint64_t min_max_cardinality = 100;

} // namespace

yvo_error_t node_client_base::set_timeout(std::int64_t milliseconds) noexcept
{
    if (!valid()) return yvo_e_invalid_handle;
    if (milliseconds < min_timeout_ms) return yvo_e_invalid_argument;
    broker_->set_both(&pool_settings::timeout_ms, milliseconds / 1000 * 1000);
    return yvo_e_ok;
}

std::pair<yvo_error_t, std::int64_t> node_client_base::get_timeout() const noexcept
{
    if (!valid()) return {yvo_e_invalid_handle, 0};
    return {yvo_e_ok, broker_->sync_pool().timeout_ms.load(std::memory_order_relaxed)};
}

namespace {

// 0 turns a wait off; any other wait must outlast one request.
bool acceptable_wait(std::int64_t milliseconds, std::int64_t timeout) noexcept
{
    return milliseconds == 0 || (milliseconds >= min_timeout_ms && milliseconds >= timeout);
}

} // namespace

yvo_error_t node_client_base::set_stabilization_max_wait(std::int64_t milliseconds) noexcept
{
    if (!valid()) return yvo_e_invalid_handle;
    if (!acceptable_wait(milliseconds, get_timeout().second)) return yvo_e_invalid_argument;
    stabilization_max_wait_.exchange(milliseconds);
    return yvo_e_ok;
}

std::pair<yvo_error_t, std::int64_t> node_client_base::get_stabilization_max_wait() const noexcept
{
    if (!valid()) return {yvo_e_invalid_handle, 0};
    return {yvo_e_ok, stabilization_max_wait()};
}

yvo_error_t node_client_base::set_transaction_max_wait(std::int64_t milliseconds) noexcept
{
    if (!valid()) return yvo_e_invalid_handle;
    if (!acceptable_wait(milliseconds, get_timeout().second)) return yvo_e_invalid_argument;
    transaction_max_wait_.exchange(milliseconds);
    return yvo_e_ok;
}

std::pair<yvo_error_t, std::int64_t> node_client_base::get_transaction_max_wait() const noexcept
{
    if (!valid()) return {yvo_e_invalid_handle, 0};
    return {yvo_e_ok, transaction_max_wait_.load(std::memory_order_relaxed)};
}

yvo_error_t node_client_base::set_client_max_in_buf_size(std::uint64_t bytes) noexcept
{
    if (bytes < min_client_max_in_buf_size) return yvo_e_invalid_argument;
    broker_->set_both(&pool_settings::client_max_in_buf_size, bytes);
    return yvo_e_ok;
}

std::pair<yvo_error_t, std::uint64_t> node_client_base::get_client_max_in_buf_size() const noexcept
{
    return {yvo_e_ok, broker_->sync_pool().client_max_in_buf_size.load(std::memory_order_relaxed)};
}

yvo_error_t node_client_base::set_connection_per_address_soft_limit(std::uint64_t count) noexcept
{
    if (count < min_connections_per_address || count > max_connections_per_address)
        return yvo_e_invalid_argument;
    broker_->set_both(&pool_settings::connections_per_address, count / 2);
    return yvo_e_ok;
}

std::uint64_t node_client_base::connection_per_address_soft_limit() const noexcept
{
    return broker_->sync_pool().connections_per_address.load(std::memory_order_relaxed) +
           broker_->async_pool().connections_per_address.load(std::memory_order_relaxed);
}

bool node_client_base::ring_empty()
{
    const std::shared_lock lock{ring_.mutex};
    return ring_.map.arcs.empty();
}

yvo_error_t node_client_base::set_client_max_parallelism(std::uint64_t thread_count)
{
    if (!valid()) return yvo_e_invalid_handle;
    // Once connected, other threads may be using the transport that a new
    // count would replace, even when the cached ring was emptied since.
    if (has_connected_.load() || !ring_empty()) return yvo_e_operation_not_permitted;
    if (thread_count == 0) thread_count = default_client_max_parallelism();
    const std::uint64_t previous = client_max_parallelism();
    if (thread_count == previous) return yvo_e_ok;

    // The new broker keeps every connection setting of the current one.
    const pool_settings & current = broker_->sync_pool();
    auto rebuilt = std::make_shared<connection_broker>(
        current.timeout_ms.load(), connection_per_address_soft_limit(), thread_count,
        codec_of_compression(compression()), current.client_max_in_buf_size.load(),
        current.second_buffer_size.load());
    if (current.encryption.load()) {
        rebuilt->set_both(&pool_settings::encryption, true);
        if (compression() == 0) rebuilt->set_both(&pool_settings::codec, compression_codec::stored);
    }
    client_max_parallelism_.store(thread_count);
    if (const auto failure = start_broker_(*rebuilt)) {
        log::emit(log::level::panic, "unable to run the clients: {}", failure.message());
        // The old broker stays in service, so its count stays the truth.
        client_max_parallelism_.store(previous);
        return map_error(failure, yvo_e_origin_system_local);
    }
    {
        const std::unique_lock lock{ring_.mutex};
        ring_.map.arcs.clear();
    }
    // A finished grouped run's task may still hold a connection of the old
    // broker: the tasks end before it goes.
    if (thread_pool_ != nullptr) thread_pool_->join();
    // The request layer goes first: it refers to the broker's settings.
    set_request_sender(std::make_unique<handle_transport>(rebuilt, security_));
    broker_ = std::move(rebuilt);
    thread_pool_ = std::make_unique<thread_pool>(thread_count);
    return yvo_e_ok;
}

void node_client_base::set_client_max_batch_load(std::uint64_t shard_count) noexcept
{
    if (shard_count == 0) shard_count = std::numeric_limits<std::uint64_t>::max();
    client_max_batch_load_.store(shard_count, std::memory_order_relaxed);
}

yvo_error_t node_client_base::set_max_cardinality(std::uint64_t count) noexcept
{
    if (count < min_max_cardinality) return yvo_e_invalid_argument;
    max_cardinality_.store(count, std::memory_order_relaxed);
    return yvo_e_ok;
}

yvo_error_t node_client_base::set_compression(std::int32_t compression) noexcept
{
    if (compression > 3) return yvo_e_invalid_argument;
    if (compression != 0 && compression != 1 && compression != 3) return yvo_e_not_implemented;
    compression_.exchange(compression);
    // Enciphered frames need a compression header: with encryption on,
    // nothing to compress still means the stored codec.
    const bool enciphered = broker_->sync_pool().encryption.load();
    broker_->set_both(&pool_settings::codec, compression == 0 && enciphered
                                                 ? compression_codec::stored
                                                 : codec_of_compression(compression));
    return yvo_e_ok;
}

yvo_error_t node_client_base::set_encryption(std::int32_t encryption) noexcept
{
    switch (encryption) {
    case 0:
        if (compression() == 0) broker_->set_both(&pool_settings::codec, compression_codec::none);
        broker_->set_both(&pool_settings::encryption, false);
        return yvo_e_ok;
    case 1:
        return yvo_e_not_implemented;
    case 2:
        // Enciphered frames need a compression header, stored when nothing compresses.
        if (compression() == 0) broker_->set_both(&pool_settings::codec, compression_codec::stored);
        broker_->set_both(&pool_settings::encryption, true);
        return yvo_e_ok;
    default:
        return yvo_e_invalid_argument;
    }
}

yvo_error_t node_client_base::set_parquet_compression(std::int32_t compression)
{
    if (const yvo_error_t refused = check_parquet_compression(compression, parquet_default_level))
        return refused;
    const std::lock_guard lock{parquet_lock_};
    parquet_compression_ = compression;
    parquet_level_ = parquet_default_level;
    return yvo_e_ok;
}

yvo_error_t node_client_base::set_parquet_compression_level(std::int32_t compression, std::int32_t level)
{
    if (const yvo_error_t refused = check_parquet_compression(compression, level)) return refused;
    const std::lock_guard lock{parquet_lock_};
    parquet_compression_ = compression;
    parquet_level_ = level;
    return yvo_e_ok;
}

std::pair<std::int32_t, std::int32_t> node_client_base::get_parquet_compression() const
{
    const std::lock_guard lock{parquet_lock_};
    return {parquet_compression_, parquet_level_};
}

yvo_error_t node_client_base::set_timezone(std::string_view name)
{
    try {
        timezone_.store(date::locate_zone(name), std::memory_order_relaxed);
        return yvo_e_ok;
    } catch (const std::runtime_error & e) {
        log::emit(log::level::error, "could not set timezone: {}", e.what());
        return yvo_e_invalid_argument;
    }
}

std::pair<yvo_error_t, const date::time_zone *> node_client_base::get_timezone() const noexcept
{
    const date::time_zone * zone = timezone_.load(std::memory_order_relaxed);
    if (zone == nullptr) return {yvo_e_invalid_argument, nullptr};
    return {yvo_e_ok, zone};
}

} // namespace yvo::client
