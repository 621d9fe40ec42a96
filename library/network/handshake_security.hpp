#pragma once

#include "auth/key_exchange.hpp"
#include "auth/server_info.hpp"
#include "network/session_security.hpp"

namespace yvo::network {

// The session handshake a connection runs when the handle holds a user and
// the cluster's public key: one 248-byte request, one 248-byte reply, both
// plain byte strings framed with the connection's codec; on success the
// connection's session key is valid. Every handshake makes a key-exchange
// pair of its own and wipes it once the session keys are derived. Reads the
// handle's material, which must outlive this object and not change while
// connections use it.
class handshake_security final : public session_security
{
  public:
    handshake_security(const auth::key_exchange<auth::client_peer> & exchange,
                       const auth::server_info & server)
        : exchange_{exchange}, server_{server}
    {
    }

    bool configured() const noexcept override { return exchange_.security_configured(server_); }

    // Closes the connection on failure.
    boost::system::error_code secure_connection(client::client & connection) override;

    boost::system::error_code async_secure_connection(std::shared_ptr<client::client> self,
                                                      const completion_routine & routine,
                                                      completion_routine & after_connect) override;

  private:
    const auth::key_exchange<auth::client_peer> & exchange_;
    const auth::server_info & server_;
};

} // namespace yvo::network
