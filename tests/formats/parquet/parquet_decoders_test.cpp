// The value and level decoders against streams written by hand.

#include "formats/parquet/format_error.hpp"
#include "formats/parquet/metadata.hpp"
#include "formats/parquet/value_decoders.hpp"

#include "formats/support/parquet_bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::formats::parquet;
using yvo::query::test_support::bytes_t;

std::vector<std::uint32_t> rle(const bytes_t & bytes, int bit_width, std::size_t count)
{
    std::vector<std::uint32_t> out(count);
    rle_hybrid_decoder{bytes, bit_width}.decode(out.data(), count);
    return out;
}

std::vector<std::int64_t> int64s(const column_values & v)
{
    std::vector<std::int64_t> out(v.count());
    for (std::size_t i = 0; i < out.size(); ++i)
        std::memcpy(&out[i], v.fixed(i), 8);
    return out;
}

std::vector<std::string> strings(const column_values & v)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < v.count(); ++i)
        out.emplace_back(reinterpret_cast<const char *>(v.bytes().data()) + v.begin_of(i),
                         v.ends()[i] - v.begin_of(i));
    return out;
}

TEST(parquet_decoders, rle_hybrid_bit_packed_examples)
{
    // Values 0..7 at 3 bits: one group, bytes 88 C6 FA.
    EXPECT_EQ(rle({0x03, 0x88, 0xC6, 0xFA}, 3, 8), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    // 1,0,1,1,0,0,0,1 at 1 bit.
    EXPECT_EQ(rle({0x03, 0x8D}, 1, 8), (std::vector<std::uint32_t>{1, 0, 1, 1, 0, 0, 0, 1}));
    // Fewer wanted than the group holds: the padding is not read.
    EXPECT_EQ(rle({0x03, 0x8D}, 1, 3), (std::vector<std::uint32_t>{1, 0, 1}));
}

TEST(parquet_decoders, rle_runs_and_mixed_runs)
{
    // 10 ones (the definition levels of 10 rows without nulls).
    EXPECT_EQ(rle({0x14, 0x01}, 1, 10), std::vector<std::uint32_t>(10, 1));
    // A run of 3 sevens at 9 bits (two value bytes), then a packed group.
    EXPECT_EQ(rle({0x06, 0x07, 0x00, 0x03, 0x8D, 0x00}, 9, 4), (std::vector<std::uint32_t>{7, 7, 7, 0x8D}));
    // Bit width 0: every value is 0.
    EXPECT_EQ(rle({0x08}, 0, 4), std::vector<std::uint32_t>(4, 0));
}

TEST(parquet_decoders, rle_shortfalls_are_refused)
{
    EXPECT_THROW(rle({0x14, 0x01}, 1, 11), format_error);
    EXPECT_THROW(rle({0x06}, 8, 1), format_error);       // run value missing
    EXPECT_THROW(rle({0x02, 0x05}, 2, 1), format_error); // value wider than 2 bits
    EXPECT_THROW(rle({}, 33, 0), format_error);
}

// The runs end with the run of the last value wanted: that run may hold
// more (a writer pads its last bit-packed run to its run length, 256 values
// say), but a run after it belongs to no value of the page.
TEST(parquet_decoders, rle_runs_past_the_values_wanted_are_refused)
{
    const auto ends_after = [](const bytes_t & bytes, int bit_width, std::size_t count) {
        rle_hybrid_decoder decoder{bytes, bit_width};
        std::vector<std::uint32_t> out(count);
        decoder.decode(out.data(), count);
        decoder.expect_end();
    };
    EXPECT_NO_THROW(ends_after({0x14, 0x01}, 1, 10));
    EXPECT_NO_THROW(ends_after({0x14, 0x01}, 1, 4));
    EXPECT_NO_THROW(
        ends_after(yvo::query::test_support::cat({{0x41}, bytes_t(32, 0xFF)}), 1, 10)); // 32 groups
    EXPECT_THROW(ends_after({0x14, 0x01, 0x02, 0x00}, 1, 10), format_error);
    EXPECT_THROW(ends_after({0x03, 0x8D, 0x03, 0x8D}, 1, 8), format_error);
}

TEST(parquet_decoders, bit_packed_levels_are_msb_first)
{
    std::uint32_t out[8];
    EXPECT_EQ(decode_bit_packed_levels(bytes_t{0xB1}, 1, out, 8), 1u);
    EXPECT_EQ(std::vector<std::uint32_t>(out, out + 8), (std::vector<std::uint32_t>{1, 0, 1, 1, 0, 0, 0, 1}));
    EXPECT_THROW(decode_bit_packed_levels(bytes_t{0xB1}, 1, out, 9), format_error);
}

TEST(parquet_decoders, delta_binary_packed_example)
{
    // 7,5,3,1,2,3,4,5: block 128 of 4 miniblocks, 8 values, first 7;
    // min delta -2, widths 2,0,0,0, deltas stored 0,0,0,3,3,3,3 (+ padding).
    const bytes_t stream = {0x80, 0x01, 0x04, 0x08, 0x0E, 0x03, 0x02, 0x00, 0x00,
                            0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    column_values out{8};
    decode_delta_binary_packed(stream, int64, 8, out);
    EXPECT_EQ(int64s(out), (std::vector<std::int64_t>{7, 5, 3, 1, 2, 3, 4, 5}));

    column_values narrow{4};
    decode_delta_binary_packed(stream, int32, 8, narrow);
    std::int32_t last;
    std::memcpy(&last, narrow.fixed(7), 4);
    EXPECT_EQ(last, 5);

    column_values too_few{8};
    EXPECT_THROW(decode_delta_binary_packed(stream, int64, 9, too_few), format_error);
    EXPECT_THROW(decode_delta_binary_packed(std::span{stream}.first(12), int64, 8, too_few), format_error);
    // A single value: a header and no block.
    column_values one{8};
    decode_delta_binary_packed(bytes_t{0x80, 0x01, 0x04, 0x01, 0x05}, int64, 1, one);
    EXPECT_EQ(int64s(one), (std::vector<std::int64_t>{-3}));
}

TEST(parquet_decoders, delta_arithmetic_wraps)
{
    // INT64_MAX then INT64_MIN: one delta of +1 wraps around.
    const bytes_t stream = {0x80, 0x01, 0x04, 0x02, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00};
    column_values out{8};
    decode_delta_binary_packed(stream, int64, 2, out);
    EXPECT_EQ(int64s(out), (std::vector<std::int64_t>{INT64_MAX, INT64_MIN}));
}

// Full-range int32 values whose deltas a writer took in 64 bits, as DuckDB
// does: INT32_MIN, INT32_MAX, INT32_MIN are the deltas +4294967295 and
// -4294967295, min delta -4294967295, stored 8589934590 and 0 at 33 bits.
// The sums wrap and keep their low 32 bits, as they would at 32 bits.
TEST(parquet_decoders, delta_widths_past_32_bits_read_int32_values_modulo_their_width)
{
    using namespace yvo::query::test_support;
    bytes_t miniblock(32 * 33 / 8, 0);
    const std::uint64_t stored = 8'589'934'590;
    for (int b = 0; b < 5; ++b)
        miniblock[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(stored >> (8 * b));
    const bytes_t stream =
        cat({uleb(128), uleb(4), uleb(3), zz(INT32_MIN), zz(-4'294'967'295), {33, 0, 0, 0}, miniblock});
    column_values out{4};
    decode_delta_binary_packed(stream, int32, 3, out);
    std::vector<std::int32_t> values(3);
    for (std::size_t i = 0; i < values.size(); ++i)
        std::memcpy(&values[i], out.fixed(i), 4);
    EXPECT_EQ(values, (std::vector<std::int32_t>{INT32_MIN, INT32_MAX, INT32_MIN}));

    // The same widths past 64 bits are damage.
    bytes_t too_wide = stream;
    too_wide[too_wide.size() - miniblock.size() - 4] = 65;
    column_values refused{4};
    EXPECT_THROW(decode_delta_binary_packed(too_wide, int32, 3, refused), format_error);
}

TEST(parquet_decoders, delta_length_and_delta_byte_arrays)
{
    // Lengths 2, 3 (first 2, min delta 1, width 0), then "ab" "cde".
    const bytes_t lengths = {0x80, 0x01, 0x04, 0x02, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00};
    bytes_t dlba = lengths;
    dlba.insert(dlba.end(), {'a', 'b', 'c', 'd', 'e'});
    column_values out{0};
    decode_delta_length_byte_array(dlba, 2, out);
    EXPECT_EQ(strings(out), (std::vector<std::string>{"ab", "cde"}));

    // "apple", "apply", "ape": prefixes 0,4,2; suffixes "apple","y","e".
    const bytes_t prefixes = {0x80, 0x01, 0x04, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00,
                              // min delta -2 (zz 3), width 3: deltas stored 6, 0 -> 110 000
                              0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Fix the width byte above: 3 bits for the first miniblock.
    bytes_t dba = prefixes;
    dba[6] = 0x03;
    dba.resize(10 + 12);
    // Suffix lengths 5,1,1: first 5, min delta -4 (zz 7), deltas stored 0, 4
    // at width 3 -> 000 100.
    const bytes_t suffix_lengths = {0x80, 0x01, 0x04, 0x03, 0x0A, 0x07, 0x03, 0x00, 0x00, 0x00, 0x20,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    dba.insert(dba.end(), suffix_lengths.begin(), suffix_lengths.end());
    dba.insert(dba.end(), {'a', 'p', 'p', 'l', 'e', 'y', 'e'});
    column_values words{0};
    decode_delta_byte_array(dba, 3, words);
    EXPECT_EQ(strings(words), (std::vector<std::string>{"apple", "apply", "ape"}));

    column_values short_data{0};
    EXPECT_THROW(decode_delta_length_byte_array(std::span{dlba}.first(dlba.size() - 1), 2, short_data),
                 format_error);
}

TEST(parquet_decoders, byte_stream_split_and_plain)
{
    // Two int32 values 0x04030201 and 0x08070605 split into 4 streams.
    const bytes_t split = {0x01, 0x05, 0x02, 0x06, 0x03, 0x07, 0x04, 0x08};
    column_values out{4};
    decode_byte_stream_split(split, 2, out);
    EXPECT_EQ(bytes_t(out.bytes().begin(), out.bytes().end()),
              (bytes_t{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}));
    column_values odd{4};
    EXPECT_THROW(decode_byte_stream_split(std::span{split}.first(7), 1, odd), format_error);

    column_values booleans{1};
    decode_plain(bytes_t{0x0D}, boolean, 4, booleans); // 1,0,1,1 LSB first
    EXPECT_EQ(bytes_t(booleans.bytes().begin(), booleans.bytes().end()), (bytes_t{1, 0, 1, 1}));

    column_values texts{0};
    decode_plain(bytes_t{0x02, 0, 0, 0, 'h', 'i', 0x00, 0, 0, 0}, byte_array, 2, texts);
    EXPECT_EQ(strings(texts), (std::vector<std::string>{"hi", ""}));
    column_values cut{0};
    EXPECT_THROW(decode_plain(bytes_t{0x05, 0, 0, 0, 'h'}, byte_array, 1, cut), format_error);
}

// PLAIN byte arrays after values already held: the ends go on from the
// bytes held, and a page fails where appending its values one by one
// would, the limit of the column's bytes or the end of the page first.
TEST(parquet_decoders, plain_byte_arrays_after_held_values_and_their_failures)
{
    const std::string too_large = "Parquet column holds more than 5 bytes of values in one row group";
    const std::string past = "Parquet PLAIN byte array runs past its page";
    const struct
    {
        const char * name;
        bytes_t page;
        std::size_t count;
        std::size_t max_bytes;
        std::vector<std::string> values; // after the held "ab"
        std::string failure;
    } cases[] = {
        {"values and an empty one",
         {2, 0, 0, 0, 'h', 'i', 0, 0, 0, 0, 1, 0, 0, 0, 'x'},
         3,
         100,
         {"ab", "hi", "", "x"},
         ""},
        {"no value", {}, 0, 100, {"ab"}, ""},
        {"up to the limit", {3, 0, 0, 0, 'x', 'y', 'z'}, 1, 5, {"ab", "xyz"}, ""},
        {"past the limit at the second value",
         {2, 0, 0, 0, 'h', 'i', 2, 0, 0, 0, 'y', 'o'},
         2,
         5,
         {},
         too_large},
        {"past the limit before a value past the page",
         {2, 0, 0, 0, 'h', 'i', 2, 0, 0, 0, 'y', 'o', 9, 0, 0, 0},
         3,
         5,
         {},
         too_large},
        {"past the page before the limit", {2, 0, 0, 0, 'h', 'i', 9, 0, 0, 0, 'y'}, 2, 5, {}, past},
        {"a length cut short", {2, 0, 0, 0, 'h', 'i', 1, 0}, 2, 100, {}, past},
    };
    for (const auto & c : cases) {
        column_values out{0, c.max_bytes};
        out.append_bytes("ab", 2);
        try {
            decode_plain(c.page, byte_array, c.count, out);
            EXPECT_EQ(c.failure, "") << c.name;
            EXPECT_EQ(strings(out), c.values) << c.name;
        } catch (const format_error & e) {
            EXPECT_EQ(e.what(), c.failure) << c.name;
        }
    }
}

TEST(parquet_decoders, dictionary_indices)
{
    column_values dictionary{0};
    dictionary.append_bytes("no", 2);
    dictionary.append_bytes("yes", 3);
    column_values out{0};
    // Width 1; packed 1,0,1 (one group).
    decode_dictionary_indices(bytes_t{0x01, 0x03, 0x05}, dictionary, 3, out);
    EXPECT_EQ(strings(out), (std::vector<std::string>{"yes", "no", "yes"}));
    column_values bad{0};
    // Index 2 of a dictionary of 2.
    EXPECT_THROW(decode_dictionary_indices(bytes_t{0x02, 0x02, 0x02}, dictionary, 1, bad), format_error);
}

} // namespace YVO_FILE_ID
