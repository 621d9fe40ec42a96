#include "network/raw_client_broker.hpp"

#include "log/emit.hpp"
#include "network/call_deadline.hpp"
#include "network/client_pool.hpp"
#include "network/endpoint.hpp"
#include "network/endpoint_hasher.hpp"
#include "network/multiplexer.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/system/errc.hpp>
#include <fmt/chrono.h>
#include <tbb/concurrent_hash_map.h>

#include <algorithm>
#include <cstddef>
#include <thread>

namespace yvo::network {

namespace {

using tcp_endpoint = boost::asio::ip::tcp::endpoint;

struct endpoint_compare
{
    static std::size_t hash(const tcp_endpoint & endpoint) { return tools::endpoint_hasher{}(endpoint); }
    static bool equal(const tcp_endpoint & a, const tcp_endpoint & b) { return a == b; }
};

struct context_compare
{
    static std::size_t hash(const char * context) { return std::hash<const void *>{}(context); }
    static bool equal(const char * a, const char * b) { return a == b; }
};

constexpr auto poll_step = std::chrono::milliseconds{10};

std::size_t connection_held_bytes(const raw_client_broker::client_ptr & connection) noexcept
{
    return connection->held_buffer_bytes();
}

// Connections are cache-line aligned: pools of several threads touch them.
// The line is 64 bytes on every x86-64 processor; the standard's constant
// would change with the compiler's tuning flags.
constexpr std::size_t cache_line_bytes = 64;
struct alignas(cache_line_bytes) aligned_client : client::client
{
    using client::client::client;
};

} // namespace

struct raw_client_broker::tables
{
    tbb::concurrent_hash_map<tcp_endpoint, client_pool, endpoint_compare> pools;
    tbb::concurrent_hash_map<const char *, std::uint64_t, context_compare> creations_per_context;
};

raw_client_broker::raw_client_broker(const char * name, multiplexer & loop, std::chrono::milliseconds timeout,
                                     std::uint64_t connections_per_endpoint,
                                     const client::client_settings & settings)
    : name_{name}, loop_{loop}, timeout_{timeout.count()}, limit_{connections_per_endpoint},
      settings_{settings}, tables_{std::make_unique<tables>()}
{
}

raw_client_broker::~raw_client_broker() = default;

raw_client_broker::client_ptr raw_client_broker::make_client(const tcp_endpoint & endpoint,
                                                             const char * context)
{
    client::client_settings settings = this->settings();
    settings.timeout = timeout();
    auto connection = std::allocate_shared<aligned_client>(std::allocator<aligned_client>{},
                                                           loop_.next_context(), endpoint, settings, context);
    log::emit(log::level::detailed, "created a client for {} with a timeout of {} for context {}",
              boost::asio::ip::to_string(endpoint), settings.timeout, context);
    return connection;
}

raw_client_broker::client_ptr raw_client_broker::get_client(const tcp_endpoint & endpoint,
                                                            const char * context,
                                                            boost::system::error_code & error, bool wait)
{
    error.clear();
    if (endpoint.address().is_unspecified() || endpoint.port() == 0) {
        error = make_error_code(boost::system::errc::invalid_argument);
        return {};
    }
    const auto start = std::chrono::system_clock::now();
    // A call bounded whole bounds its exchanges by what is left of it.
    const auto limit = within_call(timeout());
    client_ptr result;
    bool created = false;

    const auto take = [&](client_pool & pool) {
        if (!pool.free.empty()) {
            auto warmest = std::ranges::max_element(pool.free, {}, connection_held_bytes);
            result = *warmest;
            pool.free.erase(warmest);
            pool.busy.insert(result);
        } else if (pool.busy.size() < pool.max_connections) {
            log::emit(log::level::detailed, "{} - creating a new client for {} - context {}", name_,
                      boost::asio::ip::to_string(endpoint), context);
            result = make_client(endpoint, context);
            pool.busy.insert(result);
            created = true;
        }
    };

    {
        const std::shared_lock tables_lock{tables_lock_};
        decltype(tables_->pools)::accessor entry;
        if (tables_->pools.insert(entry, endpoint))
            entry->second = client_pool{static_cast<std::size_t>(limit_.load())};
        take(entry->second);
    }
    while (!result) {
        if (!wait || std::chrono::system_clock::now() >= start + limit) break;
        {
            const std::shared_lock tables_lock{tables_lock_};
            decltype(tables_->pools)::accessor entry;
            if (tables_->pools.find(entry, endpoint)) take(entry->second);
        }
        if (!result) std::this_thread::sleep_for(poll_step);
    }
    if (!result) {
        log::emit(log::level::debug, "{} - timed out waiting creating a client for {} - context {}", name_,
                  boost::asio::ip::to_string(endpoint), context);
        error = make_error_code(boost::system::errc::timed_out);
        return {};
    }
    result->lend();
    result->set_timeout(limit);
    if (created) {
        update_debug_statistics(endpoint, context);
    } else {
        const client::client_settings current = settings();
        result->set_buffer_sizes(current.max_input_size, current.second_size);
        result->set_context(context);
    }
    return result;
}

client::client_settings raw_client_broker::settings() const
{
    const std::lock_guard lock{settings_lock_};
    return settings_;
}

void raw_client_broker::set_settings(const client::client_settings & settings)
{
    const std::lock_guard lock{settings_lock_};
    settings_ = settings;
}

void raw_client_broker::return_client(const client_ptr & connection)
{
    if (!connection) return;
    const std::shared_lock tables_lock{tables_lock_};
    decltype(tables_->pools)::accessor entry;
    const bool pooled = tables_->pools.find(entry, connection->endpoint());
    // Still lent: nobody else touches its buffers, and the accessor keeps
    // every idle connection of the endpoint in its pool meanwhile.
    const bool spare = pooled && std::ranges::any_of(entry->second.free, [](const client_ptr & idle) {
                           return connection_held_bytes(idle) > kept_spare_connection_buffer_bytes;
                       });
    connection->release_buffers_above(spare ? kept_spare_connection_buffer_bytes
                                            : kept_connection_buffer_bytes);
    if (!pooled) return;
    if (entry->second.busy.erase(connection) != 0) entry->second.free.insert(connection);
}

void raw_client_broker::remove_client(const client_ptr & connection)
{
    if (!connection) return;
    const std::shared_lock tables_lock{tables_lock_};
    decltype(tables_->pools)::accessor entry;
    if (!tables_->pools.find(entry, connection->endpoint())) return;
    entry->second.busy.erase(connection);
    entry->second.free.erase(connection);
}

void raw_client_broker::clear()
{
    const std::unique_lock tables_lock{tables_lock_};
    tables_->pools.clear();
}

void raw_client_broker::release_idle_buffers()
{
    // Exclusive: no connection leaves a pool while its buffers go, and the
    // concurrent map may be walked.
    const std::unique_lock tables_lock{tables_lock_};
    for (auto & [endpoint, pool] : tables_->pools)
        for (const client_ptr & connection : pool.free)
            connection->release_buffers_above(0);
}

std::size_t raw_client_broker::idle_buffer_bytes() const
{
    const std::unique_lock tables_lock{tables_lock_};
    std::size_t bytes = 0;
    for (const auto & [endpoint, pool] : tables_->pools)
        for (const client_ptr & connection : pool.free)
            bytes += connection->held_buffer_bytes();
    return bytes;
}

raw_client_broker::pool_size raw_client_broker::size_of(const tcp_endpoint & endpoint) const
{
    const std::shared_lock tables_lock{tables_lock_};
    decltype(tables_->pools)::const_accessor entry;
    if (!tables_->pools.find(entry, endpoint)) return {};
    return {entry->second.free.size(), entry->second.busy.size()};
}

std::size_t raw_client_broker::pool_count() const
{
    const std::shared_lock tables_lock{tables_lock_};
    return tables_->pools.size();
}

void raw_client_broker::update_debug_statistics(const tcp_endpoint & endpoint, const char * context)
{
    if (!log::detail::accepts(log::level::debug)) return;
    const std::uint32_t n = ++creations_;
    std::uint64_t context_creations = 0;
    {
        decltype(tables_->creations_per_context)::accessor entry;
        if (tables_->creations_per_context.insert(entry, context))
            entry->second = 1;
        else
            ++entry->second;
        context_creations = entry->second;
    }
    if (n % 100 != 0) return;
    log::emit(log::level::debug, "{} - created {}th client (now for {} - context {})", name_, n,
              boost::asio::ip::to_string(endpoint), context);
    // Only what an accessor reaches: walking the concurrent maps while other
    // threads insert into them is not safe.
    log::emit(log::level::debug, "{} - context {} - {} creations", name_, context, context_creations);
    const pool_size pool = size_of(endpoint);
    log::emit(log::level::debug, "{} - endpoint {} - {} entries ({} free)", name_,
              boost::asio::ip::to_string(endpoint), pool.free + pool.busy, pool.free);
}

} // namespace yvo::network
