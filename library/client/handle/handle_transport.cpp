#include "client/handle/handle_transport.hpp"

#include "client/handle/snapshot_security.hpp"
#include "network/client_broker.hpp"

namespace yvo::client {

handle_transport::handle_transport(std::shared_ptr<const connection_broker> settings,
                                   std::shared_ptr<const security_store> security)
    : owned_settings_{std::move(settings)}, settings_{*owned_settings_},
      security_{std::make_shared<snapshot_security>(std::move(security))}
{
}

handle_transport::~handle_transport() = default;

network::client::client_settings handle_transport::connection_settings(const pool_settings & pool) const
{
    network::client::client_settings settings;
    settings.codec = pool.codec.load(std::memory_order_relaxed);
    settings.full_stream_encryption = pool.encryption.load(std::memory_order_relaxed);
    // Always given: the handshake runs only while the material is complete,
    // and encryption without it is refused rather than sent in the clear.
    settings.security = security_;
    settings.max_input_size = pool.client_max_in_buf_size.load(std::memory_order_relaxed);
    settings.second_size = pool.second_buffer_size.load(std::memory_order_relaxed);
    settings.timeout = std::chrono::milliseconds{pool.timeout_ms.load(std::memory_order_relaxed)};
    settings.refused_size = settings_.refused_reply_size();
    return settings;
}

broker_requests * handle_transport::started()
{
    std::call_once(start_once_, [this] {
        // Read before the settings, so that a change made meanwhile is
        // applied again by the next exchange.
        applied_changes_.store(settings_.setting_changes());
        applied_drops_.store(settings_.pooled_connection_drops());
        const pool_settings & pool = settings_.sync_pool();
        const network::client::client_settings settings = connection_settings(pool);
        // The handle's pools each hold half of the per-address limit; the
        // broker splits the whole between its own two.
        const std::uint64_t per_address = 2 * pool.connections_per_address.load(std::memory_order_relaxed);
        broker_ = std::make_unique<network::client_broker>(settings.timeout, per_address,
                                                           settings_.thread_count(), settings);
        start_error_ = broker_->run();
        if (!start_error_) requests_ = std::make_unique<broker_requests>(*broker_);
    });
    return requests_.get();
}

void handle_transport::apply_settings()
{
    const std::pair<const pool_settings &, network::raw_client_broker &> pools[] = {
        {settings_.sync_pool(), broker_->sync_pool()}, {settings_.async_pool(), broker_->async_pool()}};
    for (const auto & [from, to] : pools) {
        const network::client::client_settings settings = connection_settings(from);
        to.set_timeout(settings.timeout);
        to.set_connections_per_endpoint(from.connections_per_address.load(std::memory_order_relaxed));
        to.set_settings(settings);
    }
}

void handle_transport::follow_settings()
{
    if (settings_.setting_changes() == applied_changes_.load() &&
        settings_.pooled_connection_drops() == applied_drops_.load())
        return;
    const std::lock_guard lock{apply_lock_};
    // Counted before reading the settings: a change made meanwhile is
    // applied again by the next exchange.
    const std::uint64_t changes = settings_.setting_changes();
    const std::uint64_t drops = settings_.pooled_connection_drops();
    if (changes != applied_changes_.load()) {
        apply_settings();
        applied_changes_.store(changes);
    }
    // After the settings: connections made anew take the current ones.
    if (drops != applied_drops_.load()) {
        broker_->sync_pool().clear();
        broker_->async_pool().clear();
        applied_drops_.store(drops);
    }
}

operation_result handle_transport::send_request(const chord::endpoint & endpoint, const char * label,
                                                const chord::chord_message & request,
                                                chord::chord_message & reply)
{
    broker_requests * const requests = started();
    if (requests == nullptr) return {start_error_, {}};
    follow_settings();
    auto result = requests->send_request(endpoint, label, request, reply);
    if (!result.error) set_local_endpoint(requests->local_endpoint());
    return result;
}

void handle_transport::send_requests(std::span<network::fanned_request> exchanges, const char * label)
{
    broker_requests * const requests = started();
    if (requests == nullptr) {
        for (auto & exchange : exchanges)
            exchange.result = {start_error_, {}};
        return;
    }
    follow_settings();
    requests->send_requests(exchanges, label);
    set_local_endpoint(requests->local_endpoint());
}

std::pair<boost::system::error_code, async_connection_ptr>
handle_transport::async_client(const chord::endpoint & endpoint, const char * context)
{
    if (started() == nullptr) return {start_error_, nullptr};
    follow_settings();
    boost::system::error_code error;
    auto connection = broker_->async_pool().get_client(endpoint, context, error);
    return {error, std::move(connection)};
}

boost::system::error_code handle_transport::async_request(const async_connection_ptr & connection,
                                                          const async_query_ptr & query)
{
    if (started() == nullptr) return start_error_;
    broker_->async_request(connection, query);
    return {};
}

} // namespace yvo::client
