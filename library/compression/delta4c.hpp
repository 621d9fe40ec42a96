#pragma once

// delta4c, the version-2 codec of 64-bit integer and timestamp columns: per
// block, the writer picks from the values an arithmetic progression, a
// dictionary of frequent values, the multi-delta run-length layout, 32-bit
// streamvbyte, LZ4 or the raw values. The null-filter variant first turns the
// null marker (the smallest int64) into an ordinary value of the block.

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

namespace yvo::compression::v2 {

struct delta4c_compressor
{
    // Encodes `length` bytes (8 per value) into dst; on success dst is
    // narrowed to the bytes written.
    static boost::system::error_code write(const std::int64_t * values, std::size_t length,
                                           std::span<std::uint8_t> & dst);
    static std::size_t max_size(std::size_t length) noexcept;
};

struct delta4c_decompressor
{
    // Decodes a block into exactly `length` bytes at dst.
    static boost::system::error_code read(std::span<const std::uint8_t> src, std::int64_t * dst,
                                          std::size_t length);
};

struct delta4c_null_filter_compressor
{
    static boost::system::error_code write(const std::int64_t * values, std::size_t length,
                                           std::span<std::uint8_t> & dst);
    static std::size_t max_size(std::size_t length) noexcept;
};

struct delta4c_null_filter_decompressor
{
    static boost::system::error_code read(std::span<const std::uint8_t> src, std::int64_t * dst,
                                          std::size_t length);
};

// The bytes a block (of either variant) can decode into, read from its
// header without decoding it: its own value count where its layout can
// produce that many values from the bytes it has, fewer where it cannot,
// and 0 for a block the decompressor refuses at once (a filter other than 0
// or 1, an unknown mode or encoding). Lets a reader refuse a count before
// it sizes anything by it: only the linear and the run-length layouts
// rightly turn a few bytes into millions of values.
std::size_t delta4c_block_capacity(std::span<const std::uint8_t> block, bool null_filter) noexcept;

} // namespace yvo::compression::v2
