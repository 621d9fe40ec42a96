#pragma once

#include "network/client.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace yvo::network {

class multiplexer;

// What a pooled connection keeps of a buffer while calls come back to back:
// the framing and reply buffers of the usual large pushes and reads serve
// the next one, and a larger buffer goes back to the allocator when the
// connection returns to its pool. Once the handle idles it keeps none
// (network/idle_give_back.hpp).
inline constexpr std::size_t kept_connection_buffer_bytes = std::size_t{64} << 20;
// What the other idle connections of an endpoint keep while one of them
// keeps larger buffers: the framing of the usual small calls. The one that
// keeps the most is lent first, so calls back to back reuse its buffers, and
// calls that once ran side by side leave one connection's large buffers
// behind rather than one set each (which, connection after connection,
// grew with every round of large calls).
inline constexpr std::size_t kept_spare_connection_buffer_bytes = std::size_t{256} << 10;

// Idle and lent connections of one pool, per node endpoint. Connections are
// created lazily up to a per-endpoint limit; a caller finding the limit
// reached waits in 10 ms steps up to the time-out.
class raw_client_broker
{
  public:
    using client_ptr = std::shared_ptr<client::client>;

    raw_client_broker(const char * name, multiplexer & loop, std::chrono::milliseconds timeout,
                      std::uint64_t connections_per_endpoint, const client::client_settings & settings);
    ~raw_client_broker();

    // Takes the idle connection whose buffers hold the most, creates one
    // under the limit, or waits for one up to the time-out (generic ETIMEDOUT). An unspecified address or
    // port 0 is generic EINVAL and creates no pool. With `wait` false the call never sleeps: it fails with
    // ETIMEDOUT at once when nothing is free.
    client_ptr get_client(const boost::asio::ip::tcp::endpoint & endpoint, const char * context,
                          boost::system::error_code & error, bool wait = true);
    client_ptr make_client(const boost::asio::ip::tcp::endpoint & endpoint, const char * context);
    // Puts a lent connection back, with its buffers cut down to
    // `kept_connection_buffer_bytes`, or to `kept_spare_connection_buffer_bytes`
    // when an idle connection of its endpoint keeps more than that already;
    // one no longer lent is left alone.
    void return_client(const client_ptr & connection);
    // Takes a connection out of its pool for good.
    void remove_client(const client_ptr & connection);
    // Drops every pool and its references to connections; safe while other
    // threads take and return connections (those lent stay with their
    // holders and die with them).
    void clear();
    // Gives back every buffer of the idle connections; those lent are left
    // to their holders. Takes the tables for itself meanwhile.
    void release_idle_buffers();
    // The bytes the idle connections' buffers hold.
    std::size_t idle_buffer_bytes() const;

    const char * name() const noexcept { return name_; }
    std::chrono::milliseconds timeout() const noexcept { return std::chrono::milliseconds{timeout_.load()}; }
    void set_timeout(std::chrono::milliseconds timeout) noexcept { timeout_.store(timeout.count()); }
    // Applies to endpoints whose pool is created afterwards.
    std::uint64_t connections_per_endpoint() const noexcept { return limit_.load(); }
    void set_connections_per_endpoint(std::uint64_t limit) noexcept { limit_.store(limit); }

    // Idle and lent connections of an endpoint's pool, {0, 0} without a pool.
    struct pool_size
    {
        std::size_t free = 0;
        std::size_t busy = 0;
    };
    pool_size size_of(const boost::asio::ip::tcp::endpoint & endpoint) const;
    std::size_t pool_count() const;

    // Settings given to connections created from now on (the buffer sizes
    // also to pooled ones when next taken). The handle changes them while
    // requests run.
    client::client_settings settings() const;
    void set_settings(const client::client_settings & settings);

  private:
    void update_debug_statistics(const boost::asio::ip::tcp::endpoint & endpoint, const char * context);

    const char * name_;
    multiplexer & loop_;
    std::atomic<std::int64_t> timeout_;
    std::atomic<std::uint64_t> limit_;
    mutable std::mutex settings_lock_;
    client::client_settings settings_;
    std::atomic<std::uint32_t> creations_{0};

    struct tables;
    std::unique_ptr<tables> tables_;
    // Shared by every look-up of the tables, exclusive for `clear`: the
    // concurrent map does not allow clearing beside other operations.
    mutable std::shared_mutex tables_lock_;
};

} // namespace yvo::network
