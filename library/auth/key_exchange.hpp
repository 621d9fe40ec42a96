#pragma once

#include "auth/handshake_messages.hpp"
#include "auth/server_info.hpp"
#include "crypto/key_pair.hpp"
#include "crypto/session_key.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

#include <string>
#include <tuple>

namespace yvo::auth {

inline constexpr std::size_t user_name_max = 120;

struct client_peer;

template <typename Peer>
class key_exchange;

// The client's side of the session handshake: who the user is and the keys
// that prove it. The handle owns one; its connections only read it.
template <>
class key_exchange<client_peer>
{
public:
    // Storage for both pairs; a fresh key-exchange pair shared by every
    // connection of the owner; no user yet.
    key_exchange();

    // Empty when no user is configured, else 1 to 120 bytes.
    std::string user_name;
    crypto::key_pair user_keys;
    crypto::key_pair exchange_keys;

    // True when connections must run the handshake: a user and a cluster key.
    bool security_configured(const server_info & server) const noexcept
    {
        return !user_name.empty() && !server.public_key.empty() && !user_keys.secret_key.empty();
    }

    // The request: the user's name sealed to the cluster key and our
    // key-exchange public key boxed from the user's secret key. Crypto code 4
    // when it cannot be built.
    boost::system::error_code make_request(const server_info & server, handshake_message & request) const noexcept;

    // Checks the node's reply and fills `key`: rx and tx from the key
    // exchange, a random starting nonce, valid. Returns the text found in the
    // reply's identity block (empty when it could not be read). Crypto
    // "authentication failed" for a reply that is not 248 bytes, does not
    // open, or does not carry the acknowledgement text; "invalid key" when
    // the key exchange fails.
    template <typename ServerInfo>
    std::tuple<boost::system::error_code, std::string>
    generate_session_key(crypto::session_key & key, const ServerInfo & server, boost::asio::const_buffer reply) const
    {
        return generate_session_key_with(key, server.public_key, reply);
    }

private:
    std::tuple<boost::system::error_code, std::string>
    generate_session_key_with(crypto::session_key & key, const buffer & cluster_public_key,
                              boost::asio::const_buffer reply) const;
};

} // namespace yvo::auth
