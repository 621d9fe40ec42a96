#pragma once

// Version-1 swap64 LZ4 codec of 64-bit columns: the words split into a
// plane of high halves and a plane of low halves, then one LZ4 block.

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

namespace yvo::compression::v1 {

struct swap64_lz4_compressor
{
    std::span<std::uint8_t> destination;

    // (destination, compressed length); the length is 0 when compression fails.
    std::span<std::uint8_t> write(const void * src, std::size_t length) const;

    static std::size_t max_size(std::size_t length) noexcept;
};

struct swap64_lz4_decompressor
{
    std::span<const std::uint8_t> source;

    // Decodes exactly `length` bytes (whole 64-bit words) into dst.
    boost::system::error_code read(void * dst, std::size_t length) const;
};

} // namespace yvo::compression::v1
