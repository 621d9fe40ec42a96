#pragma once

// The page codecs: every body of a page is compressed on its own with the
// column chunk's codec.

#include "formats/parquet/file_writer.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace yvo::formats::parquet {

// Decompresses `in` into exactly `out.size()` bytes; throws format_error
// when the bytes do not decompress to that size, and for LZO and unknown
// codecs.
void decompress(std::int32_t codec_value, std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

// Appends the compressed form of `in` to `out`. Throws formats::arrow::status_error
// (invalid) when the codec cannot be written (LZO, the Hadoop LZ4 framing).
void compress(codec kind, std::optional<std::int32_t> level, std::span<const std::uint8_t> in,
              std::vector<std::uint8_t> & out);

// The CRC-32 of a page's stored body (the polynomial of gzip), as a page
// header gives it.
std::uint32_t page_crc(std::span<const std::uint8_t> body) noexcept;

// The name of a codec for messages ("SNAPPY", "LZO", "codec 12").
std::string codec_name(std::int32_t codec_value);

} // namespace yvo::formats::parquet
