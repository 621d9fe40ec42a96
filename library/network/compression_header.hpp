#pragma once

// The compression header that opens the body of a version-49 message (and the
// plaintext of an enciphered one): the header version (1), the codec byte,
// then the compressed and the uncompressed size as unsigned LEB128.

#include "serialization/buffer_list.hpp"
#include "serialization/read_view.hpp"

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>

namespace yvo::protocol {

enum class compression_codec : std::uint8_t
{
    none = 1,
    lz4 = 2,
    zstd = 3,
    stored = 4,
};

struct compression_header
{
    std::uint8_t version = 0;
    std::uint8_t codec = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
};

inline constexpr std::uint8_t compression_header_version = 1;
// The most bytes a header takes on the wire: two bytes and two 10-byte LEB128.
inline constexpr std::size_t compression_header_max_bytes = 22;

namespace detail {

// Consumes and checks a header. Input ending inside it (or an over-long
// LEB128) is serialization "truncated input"; then a version other than 1 is
// protocol "invalid version", a codec outside lz4..stored "not implemented",
// a zero uncompressed or compressed size "invalid header".
boost::system::error_code read_header(serialization::read_view & input, compression_header & header) noexcept;

// The header's length plus its compressed size, read from `input` (which
// starts at the header and is not consumed). Serialization "truncated input"
// for a truncated or over-long LEB128, and for a total beyond 64 bits.
boost::system::error_code peek_compressed_size(serialization::read_view input, std::uint64_t & size) noexcept;

// Writes the header at the front of `cursor`, appends it, advances the cursor,
// then appends the whole compressed data.
void compression_serialize(serialization::message_buffer_list & out, serialization::scratch_view & cursor,
                           const compression_header & header, boost::asio::const_buffer compressed);

} // namespace detail

} // namespace yvo::protocol
