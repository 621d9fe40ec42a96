#pragma once

// Every message exchanged with a node travels as one frame:
// - version 48 (codec none): magic 0x5E27, version 48, uint64 length of what
//   follows, then the body;
// - version 49 (lz4, zstd, stored): magic, version 49, compression header,
//   then the compressed body;
// - enciphered: a version-48 frame whose body is a byte string holding the
//   packet (crypto/packet_cipher.hpp) of a version-49 body without its prefix.
// All integers little-endian. A body is the serialized message: for a byte
// string its LEB128 length and bytes, for a chord message its codec.

#include "crypto/session_key.hpp"
#include "network/compression_header.hpp"
#include "network/scratch_buffers.hpp"
#include "serialization/buffer_list.hpp"
#include "serialization/chord/chord_message.hpp"
#include "serialization/read_view.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>

namespace yvo::protocol {

inline constexpr std::uint16_t frame_magic = 0x5E27;
inline constexpr std::uint16_t plain_version = 48;
inline constexpr std::uint16_t compressed_version = 49;
inline constexpr std::size_t prefix_bytes = 4;
// Prefix and the uint64 length of a version-48 frame.
inline constexpr std::size_t plain_header_bytes = 12;

namespace detail {

// Consumes the 4-byte prefix and checks it. Fewer than 5 bytes, a wrong magic,
// or a version below 20 or above 255 is protocol "invalid header"; a version
// from 20 to 255 other than 48 and 49 is "invalid version", unless at most 7
// bytes follow or the 8 bytes that follow read -8 as a signed little-endian
// number ("invalid header" then). `version` is the one read when the magic
// matched, 0 otherwise.
boost::system::error_code check_prefix(serialization::read_view & input, std::uint16_t & version) noexcept;

// Appends the framed message to `out`. The frame refers to `scratch` and to
// the message's own bytes until it is sent.
boost::system::error_code marshal_to_buffers_list(network::scratch_buffers & scratch,
                                                  serialization::message_buffer_list & out,
                                                  compression_codec codec, boost::asio::const_buffer message);
boost::system::error_code marshal_to_buffers_list(network::scratch_buffers & scratch,
                                                  serialization::message_buffer_list & out,
                                                  compression_codec codec,
                                                  const chord::chord_message & message);

} // namespace detail

// The prefix check of one kind of message.
template <typename Message> struct versioned_codec
{
    static boost::system::error_code check_version(serialization::read_view & input,
                                                   std::uint16_t & version) noexcept
    {
        return detail::check_prefix(input, version);
    }
};

// The body of a version-49 frame: serializes the message into a local list
// (small fields at `cursor`, which advances) and compresses it into
// `compressed`, appending header and data to `out`.
struct compressed_codec
{
    static boost::system::error_code marshal(compression_codec codec,
                                             serialization::message_buffer_list & out,
                                             serialization::scratch_view & cursor,
                                             boost::asio::const_buffer message, buffer & compressed);
    static boost::system::error_code marshal(compression_codec codec,
                                             serialization::message_buffer_list & out,
                                             serialization::scratch_view & cursor,
                                             const chord::chord_message & message, buffer & compressed);
};

// Replaces `out` with the enciphered frame of the message under `key`, whose
// nonce it steps. Codec none is protocol "not implemented" (a compression
// header is needed inside the packet); nothing is framed then.
boost::system::error_code inplace_marshal_cipher(network::scratch_buffers & scratch,
                                                 serialization::message_buffer_list & out,
                                                 crypto::session_key & key, compression_codec codec,
                                                 boost::asio::const_buffer message);
boost::system::error_code inplace_marshal_cipher(network::scratch_buffers & scratch,
                                                 serialization::message_buffer_list & out,
                                                 crypto::session_key & key, compression_codec codec,
                                                 const chord::chord_message & message);

} // namespace yvo::protocol
