#pragma once

// Version-1 zstd codec (one zstd frame of the block at level 3) and the
// one-shot zstd calls the run-length lists share with it.

#include <boost/system/error_code.hpp>
#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

namespace yvo::compression {

// The level of every zstd frame the codecs write.
inline constexpr int zstd_level = 3;

// zstd error code (ZSTD_ErrorCode) -> serialization error code; empty for 0.
boost::system::error_code make_error_code_translation(int zstd_error) noexcept;

// One zstd frame at `level`; the frame length, or the translated error (logged).
tl::expected<std::size_t, boost::system::error_code>
zstd_compress(const void * src, std::size_t length, void * dst, std::size_t capacity, int level) noexcept;

// The decoded length, or the translated error (logged).
tl::expected<std::size_t, boost::system::error_code>
zstd_decompress(const void * src, std::size_t length, void * dst, std::size_t capacity) noexcept;

// Worst-case frame size of `length` bytes.
std::size_t zstd_bound(std::size_t length) noexcept;

// The most bytes `frames` can decode to: the content size the frames declare
// is believed only as far as their blocks could hold it (each block has a
// header of at least 3 bytes and yields at most 128 KiB), so a few bytes that
// announce gigabytes never size a buffer. 0 when the frames are not zstd.
std::size_t zstd_decoded_bound(std::span<const std::uint8_t> frames) noexcept;

namespace v1 {

struct zstd_compressor
{
    std::span<std::uint8_t> destination;

    // (destination, frame length); empty when zstd fails.
    std::span<std::uint8_t> write(const void * src, std::size_t length) const noexcept;

    static std::size_t max_size(std::size_t length) noexcept;
};

struct zstd_decompressor
{
    std::span<const std::uint8_t> source;

    // Decodes exactly `length` bytes into dst.
    boost::system::error_code read(void * dst, std::size_t length) const noexcept;
};

} // namespace v1

} // namespace yvo::compression
