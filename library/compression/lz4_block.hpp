#pragma once

// The raw LZ4 block calls every codec goes through, with the sizes checked
// against LZ4's 32-bit interface.

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

namespace yvo::compression::detail {

// LZ4's largest input; longer inputs have no bound.
inline constexpr std::size_t lz4_max_input = 0x7E000000;

// LZ4's worst case for `length` input bytes: length + length / 255 + 16, or 0
// above lz4_max_input.
constexpr std::size_t lz4_bound(std::size_t length) noexcept
{
    return length > lz4_max_input ? 0 : length + length / 255 + 16;
}

// The most bytes an LZ4 block of `compressed` bytes can inflate to: every
// input byte yields at most 255 output bytes. Lets readers refuse a size
// before allocating for it.
constexpr std::size_t lz4_max_expansion(std::size_t compressed) noexcept
{
    return compressed * 255;
}

// LZ4's default block compression; the compressed length, 0 on failure.
std::size_t lz4_compress(const void * src, std::size_t length, std::uint8_t * dst, std::size_t capacity,
                         int acceleration = 1) noexcept;

// LZ4 safe decompression that must fill exactly `length` bytes: a block LZ4
// refuses is unexpected_byte; one that inflates to fewer bytes is
// truncated_input, so no stale bytes are left behind as content.
boost::system::error_code lz4_decompress_exact(std::span<const std::uint8_t> block, void * dst,
                                               std::size_t length) noexcept;

} // namespace yvo::compression::detail
