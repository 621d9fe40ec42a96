#include "auth/key_exchange.hpp"

#include "auth/builtin_user.hpp"
#include "crypto/sodium_init.hpp"
#include "errors/crypto_error.hpp"

#include <sodium.h>

namespace yvo::auth {

boost::system::error_code key_exchange<client_peer>::make_request(const server_info & server,
                                                                  const connection_exchange_keys & exchange,
                                                                  handshake_message & request) const noexcept
{
    const crypto::key_pair & exchange_keys = exchange.pair();
    if (server.public_key.size() != crypto::key_bytes || user_name.size() > user_name_max ||
        exchange_keys.public_key.size() != crypto::key_bytes)
        return {4, crypto::error_category()};
    return write_handshake_message(request, user_name, server.public_key.data(), user_keys.secret_key.data(),
                                   exchange_keys.public_key.data());
}

std::tuple<boost::system::error_code, std::string> key_exchange<client_peer>::generate_session_key_with(
    crypto::session_key & key, const crypto::key_pair & exchange_keys, const buffer & cluster_public_key,
    boost::asio::const_buffer reply) const
{
    if (reply.size() != handshake_message_size) return {refused(), {}};
    const auto * message = static_cast<const std::uint8_t *>(reply.data());
    std::string text;
    if (auto ec = open_identity(message, user_keys.public_key.data(), user_keys.secret_key.data(), text))
        return {ec, {}};
    if (text != acknowledgement_text()) return {refused(), text};
    if (cluster_public_key.size() != crypto::key_bytes) return {refused(), text};
    std::uint8_t node_exchange_key[crypto_kx_PUBLICKEYBYTES];
    if (auto ec = open_exchange_key(message, cluster_public_key.data(), user_keys.secret_key.data(),
                                    node_exchange_key))
        return {ec, text};
    if (exchange_keys.public_key.size() != crypto::key_bytes ||
        exchange_keys.secret_key.size() != crypto::key_bytes)
        return {make_error_code(crypto::error::invalid_key), text};
    if (crypto_kx_client_session_keys(key.rx.data(), key.tx.data(), exchange_keys.public_key.data(),
                                      exchange_keys.secret_key.data(), node_exchange_key) != 0)
        return {make_error_code(crypto::error::invalid_key), text};
    crypto::ensure_sodium_initialized();
    randombytes_buf(key.nonce.data(), key.nonce.size());
    key.received_any = false;
    key.valid = true;
    return {boost::system::error_code{}, text};
}

} // namespace yvo::auth
