#pragma once

// The streamvbyte layouts of the codecs, over the library's encoder and
// decoder: the checks that make a stream safe to decode, and the writer of
// 64-bit input as 32-bit words.
//
// Standard layout: ceil(n / 4) control bytes (two bits per word, first word in
// the low bits), then the data bytes, 1 to 4 per word. The "0124" layout uses
// 0, 1, 2 or 4 data bytes per word.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace yvo::compression {

// How streamvbyte_encode_int64 turns a 64-bit value into a 32-bit word.
enum class streamvbyte_int64_encoding : std::uint8_t
{
    low_bits = 0, // the low 32 bits
    zigzag = 1,   // the 32-bit zigzag of the low 32 bits read as a signed number
};

// True when a standard stream of `count` words spans exactly `length` bytes.
bool streamvbyte_validate_stream(const std::uint8_t * in, std::size_t length, std::uint64_t count) noexcept;

// The byte length of a "0124" stream of `count` words at `in`, or nothing when
// it does not fit in `length` bytes.
std::optional<std::size_t> streamvbyte_0124_stream_length(const std::uint8_t * in, std::size_t length,
                                                          std::uint64_t count) noexcept;

// Room a standard stream of n words may need: control bytes, 4 data bytes per
// word, and the 3 bytes the encoders may write past the last data byte.
constexpr std::size_t streamvbyte_encode_room(std::size_t n) noexcept
{
    return (n + 3) / 4 + 4 * n + 3;
}

namespace detail {

// Writes the standard stream of the n 32-bit words of `values`; byte for byte
// the stream streamvbyte_encode makes of them. `out` needs
// streamvbyte_encode_room(n) bytes. Returns the stream length.
std::size_t streamvbyte_encode_int64(const std::int64_t * values, std::size_t n, std::uint8_t * out,
                                     streamvbyte_int64_encoding encoding) noexcept;

std::size_t streamvbyte_encode_uint32(const std::uint32_t * values, std::size_t n,
                                      std::uint8_t * out) noexcept;

} // namespace detail

} // namespace yvo::compression
