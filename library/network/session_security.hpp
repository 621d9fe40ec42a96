#pragma once

#include "network/completion.hpp"

#include <boost/system/error_code.hpp>

#include <memory>

namespace yvo::network::client {
class client;
} // namespace yvo::network::client

namespace yvo::network {

// What a connection runs to prove the user to the cluster and derive its
// session keys, when the handle holds credentials. The security layer
// supplies it; a connection without one (or whose material is incomplete)
// stays plain.
class session_security
{
  public:
    virtual ~session_security() = default;

    // A user name and the cluster's public key are both present.
    virtual bool configured() const noexcept = 0;

    // The handshake on a freshly connected connection, blocking.
    virtual boost::system::error_code secure_connection(client::client & connection) = 0;

    // Starts the asynchronous handshake: returns in `after_connect` the step
    // that the socket's connect completes, which runs the handshake and
    // finally tells `routine`. An error means nothing was started.
    virtual boost::system::error_code async_secure_connection(std::shared_ptr<client::client> self,
                                                              const completion_routine & routine,
                                                              completion_routine & after_connect) = 0;

    // Told, on the thread that read it, of every reply that a session this
    // object secured refused because it failed authentication (forged,
    // replayed or changed on the way), before the exchange reports it. The
    // owner of the material may tell its caller so: the failure's code is
    // the one of a failed login, yet the login itself went through.
    virtual void note_refused_reply() noexcept {}
};

} // namespace yvo::network
