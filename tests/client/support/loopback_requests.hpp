#pragma once

#include "client/requests/node_client_requests.hpp"
#include "network/client.hpp"
#include "network/multiplexer.hpp"
#include "util/sys/thread_affinity.hpp"

#include <chrono>
#include <memory>

namespace yvo::client::test_support {

// The handle's request sender over real connections to the loopback test
// cluster: one blocking connection per exchange, on its own event loop.
class loopback_requests : public node_client_requests
{
  public:
    loopback_requests() { loop_.run(); }
    ~loopback_requests() override { loop_.stop(); }

    operation_result send_request(const chord::endpoint & endpoint, const char * label,
                                  const chord::chord_message & request, chord::chord_message & reply) override
    {
        network::client::client_settings settings;
        settings.timeout = std::chrono::seconds{10};
        auto connection =
            std::make_shared<network::client::client>(loop_.context(), endpoint, settings, label);
        if (auto error = connection->connect()) return {error, {}};
        return connection->send_and_receive_request(request, reply,
                                                    network::client::auto_detect_encryption::on);
    }

  private:
    network::multiplexer loop_{"test", static_cast<sys::thread_category>(3), 1};
};

} // namespace yvo::client::test_support
