#pragma once

// The two messages of the session handshake, 248 bytes each:
//
//   0    176  sealed box of a 128-byte identity block (to the cluster key in
//             the request, to the user's key in the reply)
//   176  24   nonce of the next field
//   200  48   authenticated box of the sender's 32-byte key-exchange public
//             key (user secret key to cluster key in the request, cluster
//             secret key to user key in the reply)
//
// An identity block holds, at byte 7, the length n (at most 120) of a text
// written from byte 8: the user's name in the request, the acknowledgement
// text in the reply. Every other byte is random.

#include <boost/system/error_code.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace yvo::auth {

inline constexpr std::size_t handshake_message_size = 248;
inline constexpr std::size_t identity_block_size = 128;
inline constexpr std::size_t identity_text_max = 120;
inline constexpr std::size_t sealed_identity_size = 176;
inline constexpr std::size_t handshake_nonce_offset = 176;
inline constexpr std::size_t boxed_key_offset = 200;

using handshake_message = std::array<std::uint8_t, handshake_message_size>;

// What every handshake step answers when the peer's message cannot be trusted.
boost::system::error_code refused() noexcept;

// Writes a message carrying `text` sealed to `recipient_public_key` and
// `exchange_public_key` boxed from `sender_secret_key` to the same recipient.
// Crypto code 4 (no text of its own) when boxing fails or the text is longer
// than 120 bytes.
boost::system::error_code write_handshake_message(handshake_message & out, std::string_view text,
                                                  const std::uint8_t * recipient_public_key,
                                                  const std::uint8_t * sender_secret_key,
                                                  const std::uint8_t * exchange_public_key) noexcept;

// Opens the sealed identity block with the recipient's key pair and returns
// its text; crypto "authentication failed" when the block does not open or its
// length byte exceeds 120.
boost::system::error_code open_identity(const std::uint8_t * message,
                                        const std::uint8_t * recipient_public_key,
                                        const std::uint8_t * recipient_secret_key, std::string & text);

// Opens the boxed key-exchange public key sent by the holder of
// `sender_public_key`; crypto "authentication failed" when it does not open.
boost::system::error_code open_exchange_key(const std::uint8_t * message,
                                            const std::uint8_t * sender_public_key,
                                            const std::uint8_t * recipient_secret_key,
                                            std::uint8_t * exchange_public_key) noexcept;

} // namespace yvo::auth
