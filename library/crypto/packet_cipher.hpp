#pragma once

// One enciphered packet: the 32-byte nonce as sent, the AEGIS-256 ciphertext
// of the plaintext under the sender's key with no associated data, and the
// 32-byte tag. A plaintext of n bytes makes a packet of n + 64.

#include "crypto/session_key.hpp"
#include "util/buffer.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>

namespace yvo::crypto {

inline constexpr std::size_t packet_overhead = 64;

// Steps the key's nonce and writes the packet of `plaintext` under `tx` into
// `out`. An empty plaintext, or one too large to encipher, is the generic
// "invalid argument" and changes nothing.
boost::system::error_code cipher(buffer & out, session_key & key, boost::asio::const_buffer plaintext);

// Checks one packet under `rx` and writes its plaintext into `out`. A packet
// of 64 bytes or less, one that does not authenticate, or one whose nonce is
// not greater than that of the last packet accepted with this key is crypto
// "authentication failed"; an accepted packet's nonce becomes the last one.
boost::system::error_code decipher(buffer & out, session_key & key, boost::asio::const_buffer packet);

} // namespace yvo::crypto
