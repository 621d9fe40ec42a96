#include "client/handle_transport.hpp"

#include "network/client_broker.hpp"

namespace yvo::client {

handle_transport::handle_transport(const connection_broker & settings) noexcept : _settings{settings} {}

handle_transport::~handle_transport() = default;

broker_requests * handle_transport::started()
{
    std::call_once(_start_once, [this] {
        const pool_settings & pool = _settings.sync_pool();
        network::client::client_settings settings;
        settings.codec = pool.codec.load(std::memory_order_relaxed);
        settings.max_input_size = pool.client_max_in_buf_size.load(std::memory_order_relaxed);
        settings.second_size = pool.second_buffer_size.load(std::memory_order_relaxed);
        settings.timeout = std::chrono::milliseconds{pool.timeout_ms.load(std::memory_order_relaxed)};
        // The handle's pools each hold half of the per-address limit; the
        // broker splits the whole between its own two.
        const std::uint64_t per_address = 2 * pool.connections_per_address.load(std::memory_order_relaxed);
        _broker = std::make_unique<network::client_broker>(settings.timeout, per_address, _settings.thread_count(),
                                                           settings);
        _start_error = _broker->run();
        if (!_start_error) _requests = std::make_unique<broker_requests>(*_broker);
    });
    return _requests.get();
}

operation_result handle_transport::send_request(const chord::endpoint & endpoint, const char * label,
                                                const chord::chord_message & request, chord::chord_message & reply)
{
    broker_requests * const requests = started();
    if (requests == nullptr) return {_start_error, {}};
    auto result = requests->send_request(endpoint, label, request, reply);
    if (!result.error) set_local_endpoint(requests->local_endpoint());
    return result;
}

} // namespace yvo::client
