#pragma once

// Decoders of the value and level encodings of Parquet pages. Every decoder
// reads untrusted bytes: counts are checked against the bytes there are, and
// a shortfall throws format_error.

#include "formats/parquet/column_values.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace yvo::formats::parquet {

// The RLE / bit-packing hybrid of `bit_width` (0 to 32) bits per value.
class rle_hybrid_decoder
{
  public:
    rle_hybrid_decoder(std::span<const std::uint8_t> bytes, int bit_width);

    // The next `count` values; throws when the runs end before.
    void decode(std::uint32_t * out, std::size_t count);

    // Throws when a run begins after the values decoded.
    void expect_end() const;

  private:
    bool next_run();

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
    int _bit_width;
    std::uint64_t repeat_left_ = 0;
    std::uint32_t repeat_value_ = 0;
    std::uint64_t packed_left_ = 0;
    const std::uint8_t * packed_ = nullptr;
    std::uint64_t packed_bit_ = 0;
};

// The deprecated BIT_PACKED level encoding (most significant bit first) of
// `count` values; returns the bytes it took.
std::size_t decode_bit_packed_levels(std::span<const std::uint8_t> bytes, int bit_width, std::uint32_t * out,
                                     std::size_t count);

// Value decoders: each appends exactly `count` values to `out`.
// `physical` is the column's physical type; `width` its fixed value width.
void decode_plain(std::span<const std::uint8_t> bytes, std::int32_t physical, std::size_t count,
                  column_values & out);
void decode_rle_booleans(std::span<const std::uint8_t> bytes, std::size_t count, column_values & out);
void decode_dictionary_indices(std::span<const std::uint8_t> bytes, const column_values & dictionary,
                               std::size_t count, column_values & out);
// INT32 or INT64 values as DELTA_BINARY_PACKED.
void decode_delta_binary_packed(std::span<const std::uint8_t> bytes, std::int32_t physical, std::size_t count,
                                column_values & out);
void decode_delta_length_byte_array(std::span<const std::uint8_t> bytes, std::size_t count,
                                    column_values & out);
void decode_delta_byte_array(std::span<const std::uint8_t> bytes, std::size_t count, column_values & out);
void decode_byte_stream_split(std::span<const std::uint8_t> bytes, std::size_t count, column_values & out);

} // namespace yvo::formats::parquet
