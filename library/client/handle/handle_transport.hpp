#pragma once

#include "client/handle/connection_broker.hpp"
#include "client/handle/security_material.hpp"
#include "client/requests/broker_requests.hpp"
#include "client/requests/node_client_requests.hpp"
#include "network/client.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace yvo::network {
class session_security;
} // namespace yvo::network

namespace yvo::client {

// The request sender a handle starts with: it owns the transport's broker,
// built and started on the first exchange from the handle's pool settings as
// they are then, so that the options set between opening and connecting
// apply. Settings changed later reach the live pools before the next
// exchange, and a drop of the handle's pools empties them. Every connection
// runs the session handshake with the handle's security material when it is
// complete, taken anew by each handshake. A broker that cannot start fails
// every exchange with that error. The transport shares the ownership of both
// `settings` and `security`.
class handle_transport final : public node_client_requests
{
  public:
    handle_transport(std::shared_ptr<const connection_broker> settings,
                     std::shared_ptr<const security_store> security);
    ~handle_transport() override;

    operation_result send_request(const chord::endpoint & endpoint, const char * label,
                                  const chord::chord_message & request,
                                  chord::chord_message & reply) override;
    void send_requests(std::span<network::fanned_request> exchanges, const char * label) override;

    // Over the broker's "async" pool.
    std::pair<boost::system::error_code, async_connection_ptr> async_client(const chord::endpoint & endpoint,
                                                                            const char * context) override;
    boost::system::error_code async_request(const async_connection_ptr & connection,
                                            const async_query_ptr & query) override;

  private:
    broker_requests * started();
    // Brings the pools up to the handle's settings and drops, when either
    // changed since the last time.
    void follow_settings();
    void apply_settings();
    network::client::client_settings connection_settings(const pool_settings & pool) const;

    std::shared_ptr<const connection_broker> owned_settings_;
    const connection_broker & settings_;
    std::shared_ptr<network::session_security> security_;
    std::once_flag start_once_;
    std::unique_ptr<network::client_broker> broker_;
    std::unique_ptr<broker_requests> requests_;
    boost::system::error_code start_error_;
    std::mutex apply_lock_;
    std::atomic<std::uint64_t> applied_changes_{0};
    std::atomic<std::uint64_t> applied_drops_{0};
};

} // namespace yvo::client
