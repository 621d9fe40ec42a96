#pragma once

#include "client/requests/node_client_requests.hpp"

namespace yvo::network {
class client_broker;
} // namespace yvo::network

namespace yvo::client {

// The handle's request sender over the transport: every exchange is a
// blocking request on the broker's "sync" pool, and the local address of the
// connection it used is kept for replica rating.
class broker_requests final : public node_client_requests
{
  public:
    explicit broker_requests(network::client_broker & broker) noexcept : broker_{broker} {}

    operation_result send_request(const chord::endpoint & endpoint, const char * label,
                                  const chord::chord_message & request,
                                  chord::chord_message & reply) override;
    void send_requests(std::span<network::fanned_request> exchanges, const char * label) override;

  private:
    network::client_broker & broker_;
};

} // namespace yvo::client
