#pragma once

#include "client/handle/security_material.hpp"
#include "network/session_security.hpp"

#include <memory>

namespace yvo::client {

// The session handshake of the handle's connections: each handshake runs
// with the version of the security material current when it starts, and
// keeps that version alive until it has its outcome, whatever the setters
// publish meanwhile.
class snapshot_security final : public network::session_security
{
  public:
    explicit snapshot_security(std::shared_ptr<const security_store> store) : store_{std::move(store)} {}

    bool configured() const noexcept override;

    boost::system::error_code secure_connection(network::client::client & connection) override;

    boost::system::error_code async_secure_connection(std::shared_ptr<network::client::client> self,
                                                      const completion_routine & routine,
                                                      completion_routine & after_connect) override;

    // Counted in the store, where the handle's calls read it.
    void note_refused_reply() noexcept override { store_->note_refused_reply(); }

  private:
    std::shared_ptr<const security_store> store_;
};

} // namespace yvo::client
