#pragma once

// Compression and decompression of message bodies per codec:
// - stored: the body unchanged;
// - lz4: bodies of 1024 bytes or more as one LZ4 stream of blocks, one block
//   per range of the body, each after its int32 little-endian length; shorter
//   bodies unchanged (codec byte kept);
// - zstd: one zstd frame whatever the size.

#include "network/compression_header.hpp"
#include "serialization/buffer_list.hpp"
#include "util/buffer.hpp"
#include "util/slice.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>

namespace yvo::protocol {

// The largest body a reader restores unless told otherwise: the default
// limit of a reply's size. A header that declares more is refused before
// anything is allocated.
inline constexpr std::uint64_t default_max_body_size = std::uint64_t{256} << 20;
// Bodies of LZ4 messages shorter than this travel uncompressed.
inline constexpr std::uint64_t lz4_min_compressed_body = 1024;

namespace detail {

using body_list = serialization::message_buffer_list;

// Copies the body's ranges one after another into `out`, resized to the
// header's compressed size.
void store_uncompressed(buffer & out, const compression_header & header, const body_list & body);

// Sets the header's version and uncompressed size, compresses the body per
// the header's codec into `out` and sets the compressed size. Protocol
// "not implemented" for a codec other than lz4, zstd or stored; "compression
// error" for LZ4's size limits or a failing compressor.
boost::system::error_code compress(buffer & out, compression_header & header, const body_list & body);

// Fills a header for `codec`, compresses the body into `compressed` and
// appends the header (written at `cursor`) and the data to `out`.
boost::system::error_code compress_encoded(compression_codec codec, serialization::message_buffer_list & out,
                                           serialization::scratch_view & cursor, const body_list & body,
                                           buffer & compressed);

// Restores the body of `data` into `out`, resized to the uncompressed size.
// An uncompressed size above `max_size` is network "input buffer too small",
// refused before allocating.
boost::system::error_code decompress(buffer & out, const compression_header & header, slice data,
                                     std::uint64_t max_size = default_max_body_size);

// read_header, then decompress of everything left in `input`; on success
// `input` is advanced past the data and `codec` holds the header's codec.
boost::system::error_code read_header_and_decompress(serialization::read_view & input, buffer & out,
                                                     std::uint8_t & codec,
                                                     std::uint64_t max_size = default_max_body_size);

} // namespace detail

} // namespace yvo::protocol
