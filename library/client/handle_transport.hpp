#pragma once

#include "client/broker_requests.hpp"
#include "client/connection_broker.hpp"
#include "client/node_client_requests.hpp"

#include <memory>
#include <mutex>

namespace yvo::client {

// The request sender a handle starts with: it owns the transport's broker,
// built and started on the first exchange from the handle's pool settings as
// they are then, so that the options set between opening and connecting
// apply. A broker that cannot start fails every exchange with that error.
class handle_transport final : public node_client_requests
{
public:
    explicit handle_transport(const connection_broker & settings) noexcept;
    ~handle_transport() override;

    operation_result send_request(const chord::endpoint & endpoint, const char * label,
                                  const chord::chord_message & request, chord::chord_message & reply) override;

private:
    broker_requests * started();

    const connection_broker & _settings;
    std::once_flag _start_once;
    std::unique_ptr<network::client_broker> _broker;
    std::unique_ptr<broker_requests> _requests;
    boost::system::error_code _start_error;
};

} // namespace yvo::client
