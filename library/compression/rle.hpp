#pragma once

// Stand-alone run-length containers of 32-bit values: a word count W, then W
// words as pairs (d, r) in a streamvbyte "0124" stream; each pair stands for
// r values, each the previous value plus d modulo 2^32, starting from 0.

#include <boost/system/error_code.hpp>
#include <tbb/scalable_allocator.h>
#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace yvo::compression {

using rle_words = std::vector<std::uint32_t, tbb::scalable_allocator<std::uint32_t>>;

// Pairs (value, run length) of the n values. With a non-zero `limit`, stops
// once the list holds that many words while values remain, and returns the
// list so far as the failure value.
tl::expected<rle_words, rle_words> rle_compress(const std::uint32_t * values, std::size_t n,
                                                std::size_t limit);

// Writes W and the words at `out` (advancing it); the bytes written, 0 (and
// nothing written) for an odd word count. `out` needs
// 5 + streamvbyte_max_compressedbytes(W) + 3 bytes.
std::size_t rle_container_encode(const rle_words & words, std::uint8_t *& out);

// Expands a container at `cursor` into `out` (advancing cursor, remaining and
// out); `room` is the space left at `out` in bytes, reduced as values are written.
boost::system::error_code rle_container_delta_decompress(const std::uint8_t *& cursor,
                                                         std::size_t & remaining, std::uint32_t *& out,
                                                         std::size_t & room);

} // namespace yvo::compression
