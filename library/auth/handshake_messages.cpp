#include "auth/handshake_messages.hpp"

#include "crypto/sodium_init.hpp"
#include "errors/crypto_error.hpp"

#include <sodium.h>

#include <cstring>

namespace yvo::auth {

static_assert(crypto_box_SEALBYTES + identity_block_size == sealed_identity_size);
static_assert(crypto_box_NONCEBYTES == boxed_key_offset - handshake_nonce_offset);
static_assert(boxed_key_offset + crypto_box_MACBYTES + crypto_kx_PUBLICKEYBYTES == handshake_message_size);

namespace {

// The code the handshake reports when it cannot build its own message.
boost::system::error_code cannot_build() noexcept
{
    return {4, crypto::error_category()};
}

} // namespace

boost::system::error_code refused() noexcept
{
    return make_error_code(crypto::error::authentication_failed);
}

boost::system::error_code write_handshake_message(handshake_message & out, std::string_view text,
                                                  const std::uint8_t * recipient_public_key,
                                                  const std::uint8_t * sender_secret_key,
                                                  const std::uint8_t * exchange_public_key) noexcept
{
    if (text.size() > identity_text_max) return cannot_build();
    crypto::ensure_sodium_initialized();
    std::array<std::uint8_t, identity_block_size> block;
    randombytes_buf(block.data(), block.size());
    block[7] = static_cast<std::uint8_t>(text.size());
    if (!text.empty()) std::memcpy(block.data() + 8, text.data(), text.size());
    if (crypto_box_seal(out.data(), block.data(), block.size(), recipient_public_key) != 0)
        return cannot_build();
    std::uint8_t * nonce = out.data() + handshake_nonce_offset;
    randombytes_buf(nonce, crypto_box_NONCEBYTES);
    if (crypto_box_easy(out.data() + boxed_key_offset, exchange_public_key, crypto_kx_PUBLICKEYBYTES, nonce,
                        recipient_public_key, sender_secret_key) != 0)
        return cannot_build();
    return {};
}

boost::system::error_code open_identity(const std::uint8_t * message,
                                        const std::uint8_t * recipient_public_key,
                                        const std::uint8_t * recipient_secret_key, std::string & text)
{
    std::array<std::uint8_t, identity_block_size> block;
    if (crypto_box_seal_open(block.data(), message, sealed_identity_size, recipient_public_key,
                             recipient_secret_key) != 0)
        return refused();
    const std::size_t length = block[7];
    if (length > identity_text_max) return refused();
    text.assign(reinterpret_cast<const char *>(block.data() + 8), length);
    return {};
}

boost::system::error_code open_exchange_key(const std::uint8_t * message,
                                            const std::uint8_t * sender_public_key,
                                            const std::uint8_t * recipient_secret_key,
                                            std::uint8_t * exchange_public_key) noexcept
{
    if (crypto_box_open_easy(exchange_public_key, message + boxed_key_offset,
                             handshake_message_size - boxed_key_offset, message + handshake_nonce_offset,
                             sender_public_key, recipient_secret_key) != 0)
        return refused();
    return {};
}

} // namespace yvo::auth
