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

template <typename Peer> class key_exchange;

// The key-exchange pair of one connection's handshake, made fresh for it.
// Nothing in a node's reply is bound to the request it answers, so with one
// pair for every connection a reply recorded from an earlier connection
// would derive that connection's session keys again, and its recorded
// enciphered replies would open; with a pair of its own, a replayed reply
// gives keys that open nothing the node sent. Only the public half goes on
// the wire, boxed as before. Wiped once the session keys are derived (or
// the handshake fails), and in any case when it goes.
class connection_exchange_keys
{
  public:
    // A new pair; throws std::bad_alloc when its storage cannot be had.
    connection_exchange_keys() { pair_.generate_kx(); }

    const crypto::key_pair & pair() const noexcept { return pair_; }

    // Zeroes and frees both halves: the pair can serve no handshake after.
    void wipe() noexcept
    {
        pair_.secret_key = crypto::secure_buffer{};
        pair_.public_key = crypto::secure_buffer{};
    }

  private:
    crypto::key_pair pair_;
};

// The client's side of the session handshake: who the user is and the keys
// that prove it. The handle owns one; its connections only read it, each
// with a key-exchange pair of its own.
template <> class key_exchange<client_peer>
{
  public:
    // Storage for the user's pair; no user yet.
    key_exchange() = default;

    // Empty when no user is configured, else 1 to 120 bytes.
    std::string user_name;
    crypto::key_pair user_keys;

    // True when connections must run the handshake: a user and a cluster key.
    bool security_configured(const server_info & server) const noexcept
    {
        return !user_name.empty() && !server.public_key.empty() && !user_keys.secret_key.empty();
    }

    // The request: the user's name sealed to the cluster key and the
    // connection's key-exchange public key boxed from the user's secret key.
    // Crypto code 4 when it cannot be built (also for a wiped pair).
    boost::system::error_code make_request(const server_info & server,
                                           const connection_exchange_keys & exchange,
                                           handshake_message & request) const noexcept;

    // Checks the node's reply to the request made with `exchange` and fills
    // `key`: rx and tx from the key exchange, a random starting nonce,
    // valid. Returns the text found in the reply's identity block (empty
    // when it could not be read). Crypto "authentication failed" for a reply
    // that is not 248 bytes, does not open, or does not carry the
    // acknowledgement text; "invalid key" when the key exchange fails.
    template <typename ServerInfo>
    std::tuple<boost::system::error_code, std::string>
    generate_session_key(crypto::session_key & key, const connection_exchange_keys & exchange,
                         const ServerInfo & server, boost::asio::const_buffer reply) const
    {
        return generate_session_key_with(key, exchange.pair(), server.public_key, reply);
    }

  private:
    std::tuple<boost::system::error_code, std::string>
    generate_session_key_with(crypto::session_key & key, const crypto::key_pair & exchange_keys,
                              const buffer & cluster_public_key, boost::asio::const_buffer reply) const;
};

} // namespace yvo::auth
