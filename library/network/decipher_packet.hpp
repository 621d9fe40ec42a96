#pragma once

#include "crypto/session_key.hpp"
#include "network/compression.hpp"
#include "util/buffer.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>

namespace yvo::protocol {

// Unwraps one received message into `out`, `scratch` being a work buffer:
// - version 48: the byte string it carries is an enciphered packet; its
//   plaintext (a compression header and data) is restored into `out`;
// - version 49: not enciphered; its decompressed body, which must start with
//   a complete byte string, is copied into `out` unchanged.
// `message` is advanced past what was read; `codec` receives the codec byte of
// the compression header read. Prefix errors are those of the frame check; a
// zero length is protocol "invalid header"; truncated data is serialization
// "truncated input"; a packet that does not authenticate (or replays an old
// nonce) is crypto "authentication failed".
boost::system::error_code decipher_packet(buffer & out, buffer & scratch, boost::asio::const_buffer & message,
                                          crypto::session_key & key, std::uint8_t & codec,
                                          std::uint64_t max_size = default_max_body_size);

} // namespace yvo::protocol
