#pragma once

// The node's side of the session handshake, for the test cluster node. A real
// node's way of finding users and choosing its key-exchange pair is its own;
// this one finds a user's public key in the users the cluster keeps (those
// CREATE USER made) or else in a table a test fills by name, and makes a
// fresh key-exchange pair for every handshake.

#include "auth/builtin_user.hpp"
#include "auth/handshake_messages.hpp"
#include "crypto/key_pair.hpp"
#include "crypto/session_key.hpp"
#include "errors/crypto_error.hpp"
#include "node/session_login.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace yvo::test_node {

class handshake_responder
{
  public:
    handshake_responder() { cluster_keys.generate(); }

    crypto::key_pair cluster_keys;
    // Public keys of the users the node knows, by name.
    std::map<std::string, std::array<std::uint8_t, crypto::key_bytes>> user_public_keys;
    // The text written into the reply; the client expects the built-in name.
    std::string acknowledgement{auth::acknowledgement_text()};

    void add_user(const std::string & name, const crypto::key_pair & keys)
    {
        std::array<std::uint8_t, crypto::key_bytes> key;
        std::copy(keys.public_key.data(), keys.public_key.data() + crypto::key_bytes, key.begin());
        user_public_keys[name] = key;
    }

    // What the cluster's user store says of a name: its public key, that it
    // may not log in (disabled), or nothing (the store does not hold it).
    struct stored_user
    {
        std::array<std::uint8_t, crypto::key_bytes> public_key{};
        bool refused = false;
    };

    // Checks a client's request, writes the reply and derives the node's
    // session keys (rx opens the client's packets, tx enciphers ours). A
    // request that is not 248 bytes, does not open, or names a user that
    // neither `find_stored` (a name to an optional stored_user) nor the
    // table knows, or one the store refuses, is crypto "authentication
    // failed"; `login` holds the name read and the key it was checked with.
    template <typename FindStored>
    boost::system::error_code respond(boost::asio::const_buffer request, auth::handshake_message & reply,
                                      crypto::session_key & key, session_login & login,
                                      FindStored && find_stored) const
    {
        std::string & user = login.name;
        const auto refused = make_error_code(crypto::error::authentication_failed);
        if (request.size() != auth::handshake_message_size) return refused;
        const auto * message = static_cast<const std::uint8_t *>(request.data());
        if (auto ec = auth::open_identity(message, cluster_keys.public_key.data(),
                                          cluster_keys.secret_key.data(), user))
            return ec;
        std::array<std::uint8_t, crypto::key_bytes> user_key;
        if (const std::optional<stored_user> stored = find_stored(user)) {
            if (stored->refused) return refused;
            user_key = stored->public_key;
        } else {
            const auto found = user_public_keys.find(user);
            if (found == user_public_keys.end()) return refused;
            user_key = found->second;
        }
        std::uint8_t client_exchange_key[crypto_kx_PUBLICKEYBYTES];
        if (auto ec = auth::open_exchange_key(message, user_key.data(), cluster_keys.secret_key.data(),
                                              client_exchange_key))
            return ec;
        crypto::key_pair exchange;
        exchange.generate_kx();
        if (auto ec =
                auth::write_handshake_message(reply, acknowledgement, user_key.data(),
                                              cluster_keys.secret_key.data(), exchange.public_key.data()))
            return ec;
        if (crypto_kx_server_session_keys(key.rx.data(), key.tx.data(), exchange.public_key.data(),
                                          exchange.secret_key.data(), client_exchange_key) != 0)
            return make_error_code(crypto::error::invalid_key);
        randombytes_buf(key.nonce.data(), key.nonce.size());
        key.received_any = false;
        key.valid = true;
        login.public_key = user_key;
        return {};
    }

    // The same with no user store: the table alone knows the users.
    boost::system::error_code respond(boost::asio::const_buffer request, auth::handshake_message & reply,
                                      crypto::session_key & key, std::string & user) const
    {
        session_login login;
        auto error = respond(request, reply, key, login,
                             [](const std::string &) { return std::optional<stored_user>{}; });
        user = std::move(login.name);
        return error;
    }
};

} // namespace yvo::test_node
