#pragma once

// Version-1 LZ4 codec: a column block stored as one raw LZ4 block of its bytes.

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

namespace yvo::compression::v1 {

struct lz4_compressor
{
    std::span<std::uint8_t> destination;

    // (destination, compressed length); the length is 0 when compression fails.
    std::span<std::uint8_t> write(const void * src, std::size_t length) const noexcept;

    // LZ4's bound for `length` bytes, 0 above its largest input.
    static std::size_t max_size(std::size_t length) noexcept;
};

struct lz4_decompressor
{
    std::span<const std::uint8_t> source;

    // Decodes exactly `length` bytes into dst.
    boost::system::error_code read(void * dst, std::size_t length) const noexcept;
};

} // namespace yvo::compression::v1
