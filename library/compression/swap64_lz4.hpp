#pragma once

// Version-1 swap64 LZ4 codecs of 64-bit columns: the words split into a plane
// of high halves followed by a plane of low halves (each word little-endian),
// then one LZ4 block. The delta variant first replaces the 2n plane words, as
// one sequence, by their differences modulo 2^32.

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

namespace yvo::compression::v1 {

enum class plane_transform
{
    none,
    delta,
};

template <plane_transform transform> struct swap64_compressor
{
    std::span<std::uint8_t> destination;

    // (destination, compressed length); the length is 0 when compression fails.
    std::span<std::uint8_t> write(const void * src, std::size_t length) const;

    // LZ4's bound for `length` bytes, 0 above its largest input.
    static std::size_t max_size(std::size_t length) noexcept;
};

template <plane_transform transform> struct swap64_decompressor
{
    std::span<const std::uint8_t> source;

    // Decodes exactly `length` bytes (whole 64-bit words) into dst.
    boost::system::error_code read(void * dst, std::size_t length) const;
};

using swap64_lz4_compressor = swap64_compressor<plane_transform::none>;
using swap64_lz4_decompressor = swap64_decompressor<plane_transform::none>;
using swap64_delta_lz4_compressor = swap64_compressor<plane_transform::delta>;
using swap64_delta_lz4_decompressor = swap64_decompressor<plane_transform::delta>;

} // namespace yvo::compression::v1
