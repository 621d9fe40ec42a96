// The Parquet import reader over files written byte by byte from the
// format's description: every encoding, every codec, logical types, and the
// files it must refuse.

#include "formats/parquet/arrow_schema.hpp"
#include "formats/parquet/file_reader.hpp"
#include "formats/parquet/file_writer.hpp"
#include "formats/parquet/format_error.hpp"
#include "formats/parquet/metadata.hpp"
#include "formats/parquet/parquet_reader.hpp"
#include "formats/parquet/thrift_compact.hpp"

#include "formats/support/malformed_parquet.hpp"
#include "formats/support/parquet_bytes.hpp"
#include "support/source_data.hpp"
#include "support/special_files.hpp"

#include <brotli/encode.h>
#include <lz4.h>
#include <snappy-c.h>
#include <zlib.h>
#include <zstd.h>

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::query;
using namespace yvo::query::test_support;
namespace pq = yvo::formats::parquet;

std::shared_ptr<yvo::formats::arrow::record_batch> read_only_batch(const bytes_t & file)
{
    pq::file_reader reader{pq::make_memory_source(file)};
    auto batch = reader.read_row_group();
    EXPECT_EQ(reader.read_row_group(), nullptr);
    return batch;
}

std::string read_failure(const bytes_t & file)
{
    try {
        pq::file_reader reader{pq::make_memory_source(file)};
        while (reader.read_row_group()) {
        }
    } catch (const pq::format_error & e) {
        return e.what();
    }
    return "";
}

template <typename T> T value_at(const yvo::formats::arrow::array_data & a, std::size_t i)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t *>(a.values.data()) + i * sizeof(T), sizeof(T));
    return value;
}

bool is_valid(const yvo::formats::arrow::array_data & a, std::size_t i)
{
    return a.validity.empty() || ((a.validity[i >> 3] >> (i & 7)) & 1);
}

std::string string_at(const yvo::formats::arrow::array_data & a, std::size_t i)
{
    return {reinterpret_cast<const char *>(a.values.data()) + a.offsets[i],
            static_cast<std::size_t>(a.offsets[i + 1] - a.offsets[i])};
}

TEST(parquet_reader, golden_int64_file_reads_its_rows)
{
    ASSERT_EQ(golden_int64_file.size(), 4 + 39 + 60 + 8u);
    const auto batch = read_only_batch(golden_int64_file);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->num_rows, 3);
    ASSERT_EQ(batch->names, std::vector<std::string>{"x"});
    const auto & x = *batch->columns[0];
    EXPECT_EQ(x.format, "l");
    EXPECT_EQ(x.null_count, 1);
    EXPECT_TRUE(is_valid(x, 0));
    EXPECT_FALSE(is_valid(x, 1));
    EXPECT_EQ(value_at<std::int64_t>(x, 0), 1);
    EXPECT_EQ(value_at<std::int64_t>(x, 1), 0);
    EXPECT_EQ(value_at<std::int64_t>(x, 2), 3);
}

hand_file one_page_file(const bytes_t & leaf_fields, std::int32_t physical, std::int32_t rows,
                        std::int32_t encoding, const bytes_t & body)
{
    hand_file f;
    f.leaf_fields = leaf_fields;
    f.physical = physical;
    f.rows = rows;
    f.pages = {{data_page_v1_header(static_cast<std::int32_t>(body.size()),
                                    static_cast<std::int32_t>(body.size()), rows, encoding),
                body}};
    return f;
}

TEST(parquet_reader, plain_values_of_every_physical_type)
{
    // INT32
    auto batch = read_only_batch(
        one_page_file(leaf(1), 1, 2, 0, all_defined_body(2, cat({le<std::int32_t>(-5), le<std::int32_t>(7)})))
            .bytes());
    EXPECT_EQ(batch->columns[0]->format, "i");
    EXPECT_EQ(value_at<std::int32_t>(*batch->columns[0], 0), -5);
    // FLOAT and DOUBLE
    batch = read_only_batch(one_page_file(leaf(4), 4, 1, 0, all_defined_body(1, le<float>(1.5f))).bytes());
    EXPECT_EQ(batch->columns[0]->format, "f");
    EXPECT_EQ(value_at<float>(*batch->columns[0], 0), 1.5f);
    batch = read_only_batch(one_page_file(leaf(5), 5, 1, 0, all_defined_body(1, le<double>(-0.25))).bytes());
    EXPECT_EQ(batch->columns[0]->format, "g");
    EXPECT_EQ(value_at<double>(*batch->columns[0], 0), -0.25);
    // BOOLEAN: 1,0,1 packed LSB first
    batch = read_only_batch(one_page_file(leaf(0), 0, 3, 0, all_defined_body(3, {0x05})).bytes());
    EXPECT_EQ(batch->columns[0]->format, "b");
    EXPECT_EQ(reinterpret_cast<const std::uint8_t *>(batch->columns[0]->values.data())[0] & 7, 0x05);
    // BYTE_ARRAY without annotation is binary
    batch = read_only_batch(
        one_page_file(leaf(6), 6, 2, 0, all_defined_body(2, {2, 0, 0, 0, 'h', 'i', 0, 0, 0, 0})).bytes());
    EXPECT_EQ(batch->columns[0]->format, "z");
    EXPECT_EQ(string_at(*batch->columns[0], 0), "hi");
    EXPECT_EQ(string_at(*batch->columns[0], 1), "");
    // FIXED_LEN_BYTE_ARRAY of 3 (type_length, field 2, between type and repetition)
    const bytes_t flba = cat({{0x15}, zz(7), {0x15}, zz(3), {0x15}, zz(1), {0x18, 0x01, 'x'}});
    batch = read_only_batch(one_page_file(flba, 7, 1, 0, all_defined_body(1, {'a', 'b', 'c'})).bytes());
    EXPECT_EQ(batch->columns[0]->format, "w:3");
    EXPECT_EQ(std::memcmp(batch->columns[0]->values.data(), "abc", 3), 0);
    // INT96: nanoseconds of the day 1, Julian day 2440589 (1970-01-02)
    batch = read_only_batch(
        one_page_file(leaf(3), 3, 1, 0,
                      all_defined_body(1, cat({le<std::uint64_t>(1), le<std::uint32_t>(2440589)})))
            .bytes());
    EXPECT_EQ(batch->columns[0]->format, "tsn:");
    EXPECT_EQ(value_at<std::int64_t>(*batch->columns[0], 0), 86400000000001);
}

TEST(parquet_reader, required_columns_have_no_levels)
{
    const bytes_t values = cat({le<std::int64_t>(10), le<std::int64_t>(20)});
    const auto batch = read_only_batch(one_page_file(leaf(2, 0), 2, 2, 0, values).bytes());
    EXPECT_EQ(batch->columns[0]->null_count, 0);
    EXPECT_EQ(value_at<std::int64_t>(*batch->columns[0], 1), 20);
}

TEST(parquet_reader, dictionary_pages_both_encodings)
{
    // A string column: dictionary ["a", "bc"], data 1, NULL, 0, 1.
    const bytes_t string_leaf = cat({leaf(6), {0x25, 0x00}}); // converted UTF8 (field 6)
    const bytes_t dictionary = {1, 0, 0, 0, 'a', 2, 0, 0, 0, 'b', 'c'};
    // levels 1,0,1,1 packed; then width 1 and indices 1,0,1 packed
    const bytes_t body = {0x02, 0, 0, 0, 0x03, 0x0D, 0x01, 0x03, 0x05};
    for (std::int32_t encoding : {8, 2}) {
        hand_file f;
        f.leaf_fields = string_leaf;
        f.physical = 6;
        f.rows = 4;
        f.dictionary = true;
        f.pages = {{dictionary_page_header(11, 11, 2, encoding == 2 ? 2 : 0), dictionary},
                   {data_page_v1_header(9, 9, 4, encoding), body}};
        const auto batch = read_only_batch(f.bytes());
        const auto & s = *batch->columns[0];
        EXPECT_EQ(s.format, "u");
        EXPECT_EQ(s.null_count, 1);
        EXPECT_EQ(string_at(s, 0), "bc");
        EXPECT_FALSE(is_valid(s, 1));
        EXPECT_EQ(string_at(s, 2), "a");
        EXPECT_EQ(string_at(s, 3), "bc");
    }
}

TEST(parquet_reader, rle_booleans_delta_and_split_encodings)
{
    // RLE booleans: 4-byte length, then a run of 3 trues.
    auto batch = read_only_batch(
        one_page_file(leaf(0), 0, 3, 3, all_defined_body(3, {0x02, 0, 0, 0, 0x06, 0x01})).bytes());
    EXPECT_EQ(reinterpret_cast<const std::uint8_t *>(batch->columns[0]->values.data())[0] & 7, 7);

    // DELTA_BINARY_PACKED INT64: 7,5,3,1,2,3,4,5
    const bytes_t delta = {0x80, 0x01, 0x04, 0x08, 0x0E, 0x03, 0x02, 0x00, 0x00,
                           0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    batch = read_only_batch(one_page_file(leaf(2), 2, 8, 5, all_defined_body(8, delta)).bytes());
    EXPECT_EQ(value_at<std::int64_t>(*batch->columns[0], 7), 5);
    EXPECT_EQ(value_at<std::int64_t>(*batch->columns[0], 3), 1);

    // DELTA_LENGTH_BYTE_ARRAY: "ab", "cde"
    const bytes_t dlba = {0x80, 0x01, 0x04, 0x02, 0x04, 0x02, 0x00, 0x00,
                          0x00, 0x00, 'a',  'b',  'c',  'd',  'e'};
    batch = read_only_batch(one_page_file(leaf(6), 6, 2, 6, all_defined_body(2, dlba)).bytes());
    EXPECT_EQ(string_at(*batch->columns[0], 1), "cde");

    // DELTA_BYTE_ARRAY: "ab", "ac" (prefixes 0, 1; suffixes "ab", "c")
    const bytes_t dba = {0x80, 0x01, 0x04, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, // prefixes 0, 1
                         0x80, 0x01, 0x04, 0x02, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00,
                         'a',  'b',  'c'}; // lengths 2, 1
    batch = read_only_batch(one_page_file(leaf(6), 6, 2, 7, all_defined_body(2, dba)).bytes());
    EXPECT_EQ(string_at(*batch->columns[0], 1), "ac");

    // BYTE_STREAM_SPLIT DOUBLE: 1.0 and 2.0
    const bytes_t one = le<double>(1.0), two = le<double>(2.0);
    bytes_t split;
    for (int s = 0; s < 8; ++s)
        split.insert(split.end(), {one[s], two[s]});
    batch = read_only_batch(one_page_file(leaf(5), 5, 2, 9, all_defined_body(2, split)).bytes());
    EXPECT_EQ(value_at<double>(*batch->columns[0], 1), 2.0);
}

TEST(parquet_reader, data_page_v2_with_nulls_compressed_or_not)
{
    // Rows 5, NULL, 6: levels 1,0,1 as one packed group (no length prefix).
    const bytes_t levels = {0x03, 0x05};
    const bytes_t values = cat({le<std::int64_t>(5), le<std::int64_t>(6)});
    for (bool compressed : {false, true}) {
        bytes_t stored = values;
        std::int32_t codec = 0;
        if (compressed) {
            codec = 6;
            stored.resize(ZSTD_compressBound(values.size()));
            stored.resize(ZSTD_compress(stored.data(), stored.size(), values.data(), values.size(), 3));
        }
        hand_file f;
        f.leaf_fields = leaf(2);
        f.codec = codec;
        f.rows = 3;
        const bytes_t body = cat({levels, stored});
        f.pages = {{data_page_v2_header(static_cast<std::int32_t>(levels.size() + values.size()),
                                        static_cast<std::int32_t>(body.size()), 3, 1, 0, 2, compressed),
                    body}};
        const auto batch = read_only_batch(f.bytes());
        const auto & x = *batch->columns[0];
        EXPECT_EQ(x.null_count, 1);
        EXPECT_EQ(value_at<std::int64_t>(x, 2), 6);
    }
}

bytes_t compressed_with(std::int32_t codec, const bytes_t & raw)
{
    bytes_t out;
    switch (codec) {
    case 0:
        return raw;
    case 1: {
        std::size_t length = snappy_max_compressed_length(raw.size());
        out.resize(length);
        snappy_compress(reinterpret_cast<const char *>(raw.data()), raw.size(),
                        reinterpret_cast<char *>(out.data()), &length);
        out.resize(length);
        return out;
    }
    case 2: {
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        out.resize(deflateBound(&z, raw.size()) + 32);
        z.next_in = const_cast<Bytef *>(raw.data());
        z.avail_in = static_cast<uInt>(raw.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        out.resize(out.size() - z.avail_out);
        deflateEnd(&z);
        return out;
    }
    case 4: {
        std::size_t length = BrotliEncoderMaxCompressedSize(raw.size()) + 16;
        out.resize(length);
        BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(), raw.data(), &length,
                              out.data());
        out.resize(length);
        return out;
    }
    case 5: // the Hadoop framing: BE raw length, BE block length, block
    case 7: {
        bytes_t block(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(raw.size()))));
        block.resize(static_cast<std::size_t>(LZ4_compress_default(
            reinterpret_cast<const char *>(raw.data()), reinterpret_cast<char *>(block.data()),
            static_cast<int>(raw.size()), static_cast<int>(block.size()))));
        if (codec == 7) return block;
        auto be32 = [](std::size_t v) {
            return bytes_t{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                           static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        };
        return cat({be32(raw.size()), be32(block.size()), block});
    }
    case 6: {
        out.resize(ZSTD_compressBound(raw.size()));
        out.resize(ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 1));
        return out;
    }
    default:
        return raw;
    }
}

TEST(parquet_reader, every_codec)
{
    bytes_t values;
    for (std::int64_t i = 0; i < 100; ++i)
        append(values, le<std::int64_t>(i % 7));
    const bytes_t body = all_defined_body(100, values);
    for (std::int32_t codec : {0, 1, 2, 4, 5, 6, 7}) {
        const bytes_t packed = compressed_with(codec, body);
        hand_file f;
        f.leaf_fields = leaf(2);
        f.codec = codec;
        f.rows = 100;
        f.pages = {{data_page_v1_header(static_cast<std::int32_t>(body.size()),
                                        static_cast<std::int32_t>(packed.size()), 100, 0),
                    packed}};
        const auto batch = read_only_batch(f.bytes());
        ASSERT_TRUE(batch) << codec;
        EXPECT_EQ(value_at<std::int64_t>(*batch->columns[0], 99), 99 % 7) << codec;
    }
    // A bare block under the old LZ4 codec reads too.
    const bytes_t block = compressed_with(7, body);
    hand_file f;
    f.leaf_fields = leaf(2);
    f.codec = 5;
    f.rows = 100;
    f.pages = {{data_page_v1_header(static_cast<std::int32_t>(body.size()),
                                    static_cast<std::int32_t>(block.size()), 100, 0),
                block}};
    EXPECT_EQ(read_failure(f.bytes()), "");
    // A page that does not decompress to its stated size.
    f.codec = 6;
    const bytes_t z = compressed_with(6, body);
    f.pages = {{data_page_v1_header(static_cast<std::int32_t>(body.size()) + 1,
                                    static_cast<std::int32_t>(z.size()), 100, 0),
                z}};
    EXPECT_NE(read_failure(f.bytes()).find("does not decompress with ZSTD"), std::string::npos);
}

// A ZSTD frame of 40 int64 values (320 bytes), as libzstd 1.5 writes them
// at level 1: its literals are Huffman-coded in four streams.
const bytes_t zstd_frame_of_40_values = bytes_of_hex(
    "28b52ffd0048bd070006d43c385089b41c5cab36ae8c3412db35dc5811e48201e2b1f06c2e18bb781824c086f5e32099"
    "e063444ad4b23bf6d7447e20ca05f9d942013232052d002d002c003fb6c284821f4bc1d2f1633f0c3e7eec6704c28ffd"
    "5c207eacb521f363ad4dc58fb532263fd66311f2633d95873f56140af063451e9d1f2bca707eac850ac78f0d71483f16"
    "b4b1e0c75e031efcd80b83f2632f0a073ff69a10083ff6d471f8b127010d7eec29a3f9b12614e8c79638123fb67451f2"
    "634997e6c75ed86c7eec0803f26347944b3f762581e4c7ae34303f568329c18f554db07eac6a22f26353080efcd85425"
    "c28fcd6089f8b1a802067e2c86158000");

// A page whose compressed bytes are damaged so that they still decompress to
// the page's stated size, or decompress to it and have bytes over, is
// refused under every codec and in both page versions: values read from it
// would be other values than the writer's. libzstd decompresses the ZSTD
// cases without an error (a literal stream that needs bits it does not hold,
// and one that leaves bits over), each decoder filling the gap its own way.
TEST(parquet_reader, a_damaged_page_that_still_decompresses_to_its_size_is_refused)
{
    const bytes_t raw = [] {
        bytes_t out(320);
        EXPECT_EQ(ZSTD_decompress(out.data(), out.size(), zstd_frame_of_40_values.data(),
                                  zstd_frame_of_40_values.size()),
                  out.size());
        return out;
    }();
    const auto with_byte_changed = [](bytes_t bytes, std::size_t at, std::uint8_t change) {
        bytes[at] ^= change;
        return bytes;
    };
    const std::string zstd_damage = "Parquet page is damaged: a Huffman or FSE stream of its ZSTD frame does "
                                    "not end exactly with its last code";
    struct damaged_body
    {
        std::int32_t codec;
        bytes_t body;
        std::string reason;
    };
    const std::vector<damaged_body> cases = {
        {6, zstd_frame_of_40_values, ""},
        {6, with_byte_changed(zstd_frame_of_40_values, 120, 0x92), zstd_damage},
        {6, with_byte_changed(zstd_frame_of_40_values, 234, 0xD5), zstd_damage},
        {2, cat({compressed_with(2, raw), {0x00, 0x00}}), "does not decompress with GZIP"},
        {4, cat({compressed_with(4, raw), {0x01}}), "does not decompress with BROTLI"},
        {1, cat({compressed_with(1, raw), {0x00}}), "does not decompress with SNAPPY"},
        {7, cat({compressed_with(7, raw), {0x00}}), "does not decompress with LZ4_RAW"},
        {5, cat({compressed_with(5, raw), {0x00}}), "does not decompress with LZ4"},
    };
    for (const auto & c : cases)
        for (const bool version_2 : {false, true}) {
            hand_file f;
            f.leaf_fields = leaf(2, 0);
            f.codec = c.codec;
            f.rows = 40;
            const auto packed = static_cast<std::int32_t>(c.body.size());
            f.pages = {{version_2 ? data_page_v2_header(320, packed, 40, 0, 0, 0, true)
                                  : data_page_v1_header(320, packed, 40, 0),
                        c.body}};
            const std::string failure = read_failure(f.bytes());
            if (c.reason.empty()) {
                EXPECT_EQ(failure, "") << c.codec;
                std::int64_t last;
                std::memcpy(&last, raw.data() + 39 * 8, 8);
                EXPECT_EQ(value_at<std::int64_t>(*read_only_batch(f.bytes())->columns[0], 39), last);
                continue;
            }
            EXPECT_EQ(failure.rfind("Row group 1, column 1 ('x'): page 1: ", 0), 0u) << failure;
            EXPECT_NE(failure.find(c.reason), std::string::npos)
                << c.codec << (version_2 ? " v2: " : " v1: ") << failure;
        }
}

TEST(parquet_reader, logical_and_legacy_types_map_to_arrow_types)
{
    using pq::schema_element;
    auto leaf_of = [](std::int32_t physical, auto && annotate) {
        schema_element root;
        root.name = "schema";
        root.num_children = 1;
        schema_element e;
        e.name = "x";
        e.type = physical;
        e.repetition_type = 1;
        annotate(e);
        return pq::map_schema({root, e}).at(0).format;
    };
    auto logical = [&](std::int32_t physical, pq::logical_type l, std::int32_t type_length = 0) {
        return leaf_of(physical, [&](schema_element & e) {
            e.logical = l;
            e.type_length = type_length;
        });
    };
    auto converted = [&](std::int32_t physical, std::int32_t c) {
        return leaf_of(physical, [&](schema_element & e) {
            e.converted_type = c;
            e.precision = 10;
            e.scale = 2;
        });
    };
    auto make = [](std::int16_t kind, std::int16_t unit = 0, bool utc = false) {
        pq::logical_type l;
        l.kind = kind;
        l.unit = unit;
        l.adjusted_to_utc = utc;
        return l;
    };
    pq::logical_type int8;
    int8.kind = pq::logical_type::integer;
    int8.bit_width = 8;
    pq::logical_type uint16 = int8;
    uint16.bit_width = 16;
    uint16.is_signed = false;
    pq::logical_type decimal = make(pq::logical_type::decimal);
    decimal.precision = 20;
    decimal.scale = 3;
    EXPECT_EQ(logical(6, make(pq::logical_type::string)), "u");
    EXPECT_EQ(logical(6, make(pq::logical_type::json)), "u");
    EXPECT_EQ(logical(6, make(pq::logical_type::bson)), "z");
    EXPECT_EQ(logical(1, make(pq::logical_type::date)), "tdm");
    EXPECT_EQ(logical(1, make(pq::logical_type::time, 1)), "ttm");
    EXPECT_EQ(logical(2, make(pq::logical_type::time, 3)), "ttn");
    EXPECT_EQ(logical(2, make(pq::logical_type::timestamp, 1, true)), "tsm:UTC");
    EXPECT_EQ(logical(2, make(pq::logical_type::timestamp, 3, false)), "tsn:");
    EXPECT_EQ(logical(1, int8), "c");
    EXPECT_EQ(logical(1, uint16), "S");
    EXPECT_EQ(logical(7, decimal, 9), "d:20,3");
    EXPECT_EQ(logical(7, make(pq::logical_type::uuid), 16), "w:16");
    EXPECT_EQ(logical(7, make(pq::logical_type::float16), 2), "e");
    EXPECT_EQ(logical(1, make(pq::logical_type::unknown)), "n");
    EXPECT_EQ(converted(6, pq::ct_utf8), "u");
    EXPECT_EQ(converted(2, pq::ct_timestamp_millis), "tsm:UTC");
    EXPECT_EQ(converted(2, pq::ct_timestamp_micros), "tsu:UTC");
    EXPECT_EQ(converted(1, pq::ct_date), "tdm");
    EXPECT_EQ(converted(1, pq::ct_uint_8), "C");
    EXPECT_EQ(converted(2, pq::ct_uint_64), "L");
    EXPECT_EQ(converted(1, pq::ct_decimal), "d:10,2");
    EXPECT_THROW(logical(2, make(pq::logical_type::date)), pq::format_error);
    EXPECT_THROW(logical(2, make(pq::logical_type::list)), pq::format_error);
}

TEST(parquet_reader, narrowed_integers_and_decimals_convert)
{
    // INT_8 from INT32 -1, and DECIMAL(9,2) in INT32 -12345.
    auto batch = read_only_batch(
        one_page_file(cat({leaf(1), {0x25}, zz(15)}), 1, 1, 0, all_defined_body(1, le<std::int32_t>(-1)))
            .bytes());
    EXPECT_EQ(batch->columns[0]->format, "c");
    EXPECT_EQ(value_at<std::int8_t>(*batch->columns[0], 0), -1);
    // converted DECIMAL (6), scale 2 (7), precision 9 (8)
    const bytes_t decimal_leaf = cat({leaf(1), {0x25}, zz(5), {0x15}, zz(2), {0x15}, zz(9)});
    batch = read_only_batch(
        one_page_file(decimal_leaf, 1, 1, 0, all_defined_body(1, le<std::int32_t>(-12345))).bytes());
    EXPECT_EQ(batch->columns[0]->format, "d:9,2");
    EXPECT_EQ(value_at<std::int64_t>(*batch->columns[0], 0), -12345);
    EXPECT_EQ(reinterpret_cast<const std::int64_t *>(batch->columns[0]->values.data())[1], -1);
    // DECIMAL in a 2-byte FIXED_LEN_BYTE_ARRAY, big-endian 0xFF 0x38 = -200
    const bytes_t flba_decimal = cat({{0x15},
                                      zz(7),
                                      {0x15},
                                      zz(2),
                                      {0x15},
                                      zz(1),
                                      {0x18, 0x01, 'x', 0x25},
                                      zz(5),
                                      {0x15},
                                      zz(1),
                                      {0x15},
                                      zz(4)});
    batch = read_only_batch(one_page_file(flba_decimal, 7, 1, 0, all_defined_body(1, {0xFF, 0x38})).bytes());
    EXPECT_EQ(batch->columns[0]->format, "d:4,1");
    EXPECT_EQ(value_at<std::int64_t>(*batch->columns[0], 0), -200);
}

TEST(parquet_reader, damaged_and_unsupported_files_are_refused)
{
    // Every cut of the golden file's tail fails with a message.
    for (std::size_t cut = 1; cut < 100; ++cut) {
        const bytes_t cut_file(golden_int64_file.begin(),
                               golden_int64_file.end() - static_cast<std::ptrdiff_t>(cut));
        EXPECT_NE(read_failure(cut_file), "") << cut;
    }
    bytes_t long_footer = golden_int64_file;
    long_footer[long_footer.size() - 8] = 0xFF; // footer length past the start
    EXPECT_EQ(read_failure(long_footer), "Parquet footer length runs past the start of the file");
    bytes_t no_magic = golden_int64_file;
    no_magic[0] = 'X';
    EXPECT_EQ(read_failure(no_magic), "file is not a Parquet file (magic bytes missing)");
    bytes_t encrypted_footer = golden_int64_file;
    encrypted_footer[encrypted_footer.size() - 1] = 'E';
    EXPECT_EQ(read_failure(encrypted_footer), "Parquet file is encrypted, which is not supported");

    // Plaintext footer naming an encryption algorithm (field 8: a struct).
    hand_file f = one_page_file(leaf(2), 2, 1, 0, all_defined_body(1, le<std::int64_t>(1)));
    f.extra_footer_fields = {0x4C, 0x00}; // field 8, an empty struct
    EXPECT_EQ(read_failure(f.bytes()), "Parquet file is encrypted, which is not supported");
    f.extra_footer_fields.clear();
    f.codec = 3;
    EXPECT_EQ(read_failure(f.bytes()), "Parquet files compressed with LZO are not supported");
    f.codec = 0;
    f.leaf_fields = leaf(2, 2);
    EXPECT_EQ(read_failure(f.bytes()), "Parquet column 'x' is repeated, which is not supported");
    f.leaf_fields = cat({leaf(2), {0x25}, zz(3)}); // converted LIST
    EXPECT_EQ(read_failure(f.bytes()), "Parquet column 'x' is nested, which is not supported");
    // A chunk of fewer values than its row group has rows, and of more.
    f.leaf_fields = leaf(2);
    f.rows = 2;
    EXPECT_EQ(read_failure(f.bytes()),
              "Row group 1, column 1 ('x'): Parquet column 'x' holds 1 values in a row group of 2 rows");
    hand_file two =
        one_page_file(leaf(2), 2, 2, 0, all_defined_body(2, cat({le<std::int64_t>(1), le<std::int64_t>(2)})));
    two.pages.push_back(two.pages[0]);
    two.rows = 3;
    EXPECT_NE(read_failure(two.bytes()).find("more values than its row group"), std::string::npos);
}

class byte_vector_sink final : public pq::byte_sink
{
  public:
    bytes_t bytes;
    void write(const void * data, std::size_t length) override
    {
        const auto * from = static_cast<const std::uint8_t *>(data);
        bytes.insert(bytes.end(), from, from + length);
    }
};

// `file` with its footer decoded, changed by `change` and written again.
template <typename Change> bytes_t with_footer(bytes_t file, Change && change)
{
    std::uint32_t footer_length;
    std::memcpy(&footer_length, file.data() + file.size() - 8, 4);
    const auto footer_start = file.size() - 8 - footer_length;
    auto footer = pq::decode_file_metadata({file.data() + footer_start, footer_length});
    change(footer);
    yvo::formats::parquet::thrift::compact_writer out;
    pq::encode(out, footer);
    file.resize(footer_start);
    append(file, out.bytes());
    append(file, le(static_cast<std::uint32_t>(out.bytes().size())));
    append(file, text("PAR1"));
    return file;
}

// The columns of a row group are decoded side by side: when every one of
// them fails, the failure reported is still the first column's.
TEST(parquet_reader, of_several_failing_columns_the_first_one_is_reported)
{
    byte_vector_sink sink;
    std::vector<pq::column_spec> specs;
    for (const char * name : {"a", "b", "c", "d", "e", "f", "g", "h"})
        specs.push_back({name, "l"});
    pq::writer_options options;
    options.compression = pq::codec::uncompressed;
    pq::file_writer writer{sink, specs, options};
    const std::int64_t values[3] = {1, 2, 3};
    const std::vector<pq::column_view> views(specs.size(),
                                             pq::column_view{"l", 3, 0, nullptr, nullptr, values});
    writer.write(views, 3);
    writer.close();

    // The footer claims a row more than every column holds.
    const bytes_t file = with_footer(sink.bytes, [](pq::file_metadata & footer) {
        footer.num_rows = 4;
        footer.row_groups.at(0).num_rows = 4;
    });

    for (int round = 0; round < 50; ++round)
        ASSERT_EQ(read_failure(file),
                  "Row group 1, column 1 ('a'): Parquet column 'a' holds 3 values in a row group of 4 rows")
            << round;
}

// Columns x and y, both `values` (int64), in row groups of 4 rows, SNAPPY
// pages of at most `page_bytes`.
bytes_t two_snappy_columns_of(const std::vector<std::int64_t> & values, std::size_t page_bytes = 1 << 20)
{
    byte_vector_sink sink;
    const std::vector<pq::column_spec> specs{{"x", "l"}, {"y", "l"}};
    pq::writer_options options;
    options.compression = pq::codec::snappy;
    options.row_group_rows = 4;
    options.page_bytes = page_bytes;
    pq::file_writer writer{sink, specs, options};
    const auto rows = static_cast<std::int64_t>(values.size());
    const std::vector<pq::column_view> views(specs.size(),
                                             pq::column_view{"l", rows, 0, nullptr, nullptr, values.data()});
    writer.write(views, rows);
    writer.close();
    return sink.bytes;
}

// A damaged page is named by its row group, its column and its place in
// the column chunk, before the reason.
TEST(parquet_reader, a_damaged_page_is_named_by_row_group_column_and_page)
{
    const std::vector<std::int64_t> values{1, 2, 3, 4, 5, 6, 7, 8};
    bytes_t file = two_snappy_columns_of(values, 16);
    ASSERT_EQ(read_failure(file), "");

    std::uint32_t footer_length;
    std::memcpy(&footer_length, file.data() + file.size() - 8, 4);
    const auto footer =
        pq::decode_file_metadata({file.data() + file.size() - 8 - footer_length, footer_length});
    ASSERT_EQ(footer.row_groups.size(), 2u);
    // Past the first page of the second row group's y to the second one,
    // whose compressed body then claims far more than its stated size.
    auto at = static_cast<std::size_t>(footer.row_groups[1].columns[1].meta_data->data_page_offset);
    std::size_t header_size = 0;
    const pq::page_header first = pq::decode_page_header({file.data() + at, file.size() - at}, header_size);
    at += header_size + static_cast<std::size_t>(first.compressed_page_size);
    pq::decode_page_header({file.data() + at, file.size() - at}, header_size);
    file[at + header_size] = 0x7F;

    const std::string failure = read_failure(file);
    EXPECT_TRUE(failure.starts_with(
        "Row group 2, column 2 ('y'): page 2: Parquet page does not decompress with SNAPPY"))
        << failure;
    arrow_parquet_reader reader;
    const std::string path = write_temp_file("damaged-page.parquet", file);
    ASSERT_EQ(reader.open(path), yvo_e_ok);
    std::shared_ptr<yvo::formats::arrow::record_batch> batch;
    EXPECT_EQ(reader.read_next(batch), yvo_e_ok);
    EXPECT_EQ(reader.read_next(batch), yvo_e_internal_local);
    EXPECT_EQ(reader.failure(), "Failed to read '" + path + "': " + failure)
        << "what the IMPORT statement reports";
    std::filesystem::remove(path);
}

// A text (STRING) column holds UTF-8, as its file declares: a value that is
// not ends the read, named by its row in the file, in a plain page as in a
// dictionary. Values are checked one by one: two that are each half of a
// character do not pass for one.
TEST(parquet_reader, text_that_is_not_utf8_is_refused_by_its_row)
{
    const auto text_file = [](const std::vector<std::string> & values, const std::vector<bool> & valid) {
        byte_vector_sink sink;
        const std::vector<pq::column_spec> specs{{"s", "u"}};
        pq::writer_options options;
        options.compression = pq::codec::zstd;
        options.row_group_rows = 3;
        pq::file_writer writer{sink, specs, options};
        std::vector<std::int32_t> offsets{0};
        std::string bytes;
        std::vector<std::uint8_t> validity((values.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < values.size(); ++i) {
            bytes += values[i];
            offsets.push_back(static_cast<std::int32_t>(bytes.size()));
            if (valid[i]) validity[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        }
        const auto rows = static_cast<std::int64_t>(values.size());
        const pq::column_view view{"u", rows, 0, validity.data(), offsets.data(), bytes.data()};
        writer.write({&view, 1}, rows);
        writer.close();
        return sink.bytes;
    };
    const std::vector<bool> all(6, true);
    EXPECT_EQ(read_failure(text_file({"one", "two", "caf\xC3\xA9", "\xF0\x9F\x98\x80", "", "six"}, all)), "");
    EXPECT_EQ(read_failure(text_file({"one", "two", "three", "", "f\xE9", "six"},
                                     {true, true, true, false, true, true})),
              "Row group 2, column 1 ('s'): page 1: Invalid UTF-8 text in row 5 of the file");
    EXPECT_EQ(read_failure(text_file({"one", "a\xC3",
                                      "\xA9"
                                      "b",
                                      "x", "y", "z"},
                                     all)),
              "Row group 1, column 1 ('s'): page 1: Invalid UTF-8 text in row 2 of the file");
    EXPECT_EQ(read_failure(text_file({"one", "two", "three", "\xED\xA0\x80", "y", "z"}, all)),
              "Row group 2, column 1 ('s'): page 1: Invalid UTF-8 text in row 4 of the file")
        << "a surrogate is no character";

    // A dictionary of "a" and a text that is not UTF-8.
    hand_file f;
    f.leaf_fields = cat({leaf(6), {0x25, 0x00}}); // converted UTF8 (field 6)
    f.physical = 6;
    f.rows = 4;
    f.dictionary = true;
    const bytes_t dictionary = {1, 0, 0, 0, 'a', 2, 0, 0, 0, 0xC3, 0x28};
    const bytes_t body = {0x02, 0, 0, 0, 0x03, 0x0D, 0x01, 0x03, 0x05};
    f.pages = {{dictionary_page_header(11, 11, 2), dictionary}, {data_page_v1_header(9, 9, 4, 8), body}};
    EXPECT_EQ(read_failure(f.bytes()),
              "Row group 1, column 1 ('x'): page 1: Invalid UTF-8 text in value 2 of the dictionary");
    // The same bytes in a binary column are bytes.
    f.leaf_fields = leaf(6);
    EXPECT_EQ(read_failure(f.bytes()), "");
}

// A page header that gives the CRC-32 of the page's stored bytes: the page
// reads while they match, and is refused as damaged when they do not,
// before its values are decoded.
TEST(parquet_reader, a_page_whose_crc_does_not_match_its_bytes_is_refused)
{
    const std::vector<std::int64_t> values{1, 2, 3};
    bytes_t raw;
    for (const std::int64_t v : values)
        append(raw, le(v));
    const bytes_t body = all_defined_body(3, raw);
    const auto size = static_cast<std::int32_t>(body.size());
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    // The header of data_page_v1_header with field 4, the CRC, after field 3.
    const auto header_with_crc = [&](std::uint32_t stated) {
        return cat({{0x15, 0x00, 0x15},
                    zz(size),
                    {0x15},
                    zz(size),
                    {0x15},
                    zz(static_cast<std::int32_t>(stated)),
                    {0x1C, 0x15},
                    zz(3),
                    {0x15},
                    zz(0),
                    {0x15},
                    zz(3),
                    {0x15, 0x06, 0x00, 0x00}});
    };
    hand_file f;
    f.leaf_fields = leaf(2);
    f.rows = 3;
    f.pages = {{header_with_crc(crc), body}};
    const auto batch = read_only_batch(f.bytes());
    EXPECT_EQ(value_at<std::int64_t>(*batch->columns[0], 2), 3);

    f.pages = {{header_with_crc(crc ^ 0x00010000u), body}};
    EXPECT_EQ(
        read_failure(f.bytes()),
        "Row group 1, column 1 ('x'): page 1: Parquet page of column 'x' does not match its CRC-32: its "
        "bytes are damaged");
    bytes_t damaged = body;
    damaged.back() ^= 0x40;
    f.pages = {{header_with_crc(crc), damaged}};
    EXPECT_EQ(
        read_failure(f.bytes()),
        "Row group 1, column 1 ('x'): page 1: Parquet page of column 'x' does not match its CRC-32: its "
        "bytes are damaged");
}

// Row groups are read a few at a time: each still comes out in its turn
// with its own rows, and a damaged one fails in its own turn, neither
// before the groups ahead of it nor in place of those after it.
TEST(parquet_reader, row_groups_read_together_come_out_and_fail_in_their_turn)
{
    std::vector<std::int64_t> values(20);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int64_t>(i) * 7;
    const bytes_t file = two_snappy_columns_of(values);

    std::uint32_t footer_length;
    std::memcpy(&footer_length, file.data() + file.size() - 8, 4);
    const auto footer =
        pq::decode_file_metadata({file.data() + file.size() - 8 - footer_length, footer_length});
    ASSERT_EQ(footer.row_groups.size(), 5u);
    const auto expect_group = [&](pq::file_reader & reader, std::size_t g) {
        const auto batch = reader.read_row_group();
        ASSERT_NE(batch, nullptr) << g;
        ASSERT_EQ(batch->num_rows, 4) << g;
        for (const auto & column : batch->columns)
            for (std::size_t r = 0; r < 4; ++r)
                EXPECT_EQ(value_at<std::int64_t>(*column, r), values[g * 4 + r]) << g;
    };
    {
        pq::file_reader reader{pq::make_memory_source(file)};
        for (std::size_t g = 0; g < 5; ++g)
            expect_group(reader, g);
        EXPECT_EQ(reader.read_row_group(), nullptr);
    }
    for (const std::size_t damaged : {0u, 1u, 2u, 4u}) {
        bytes_t copy = file;
        auto at = static_cast<std::size_t>(footer.row_groups[damaged].columns[1].meta_data->data_page_offset);
        std::size_t header_size = 0;
        pq::decode_page_header({copy.data() + at, copy.size() - at}, header_size);
        copy[at + header_size] = 0x7F;
        pq::file_reader reader{pq::make_memory_source(copy)};
        for (std::size_t g = 0; g < 5; ++g) {
            if (g != damaged) {
                expect_group(reader, g);
                continue;
            }
            try {
                reader.read_row_group();
                ADD_FAILURE() << "group " << g + 1 << " read";
            } catch (const pq::format_error & e) {
                EXPECT_TRUE(std::string{e.what()}.starts_with("Row group " + std::to_string(g + 1) +
                                                              ", column 2 ('y'): page 1:"))
                    << e.what();
            }
        }
        EXPECT_EQ(reader.read_row_group(), nullptr);
    }
}

// Pages of PLAIN fixed-width values are decompressed straight into the
// column: of a REQUIRED column in every codec, chunks of several pages of
// version 1 and 2, a page with bytes beyond its values (read the general
// way) and a page that does not decompress to its stated size; of an
// OPTIONAL column whose rows all have values, the levels moved off.
TEST(parquet_reader, required_plain_pages_of_several_codecs_and_versions_read_in_place)
{
    const auto values_of = [](std::int64_t first, std::int64_t count) {
        bytes_t bytes;
        for (std::int64_t i = first; i < first + count; ++i)
            append(bytes, le<std::int64_t>(i * 1000 - 7));
        return bytes;
    };
    // A version 1 page of `values` values whose body is `raw` before `codec`.
    const auto v1_page = [](std::int32_t codec, const bytes_t & raw, std::int32_t values) {
        const bytes_t packed = compressed_with(codec, raw);
        return hand_page{data_page_v1_header(static_cast<std::int32_t>(raw.size()),
                                             static_cast<std::int32_t>(packed.size()), values, 0),
                         packed};
    };
    const auto expect_rows = [](const std::shared_ptr<yvo::formats::arrow::record_batch> & batch,
                                std::size_t rows, std::int32_t codec) {
        ASSERT_TRUE(batch) << codec;
        const auto & x = *batch->columns[0];
        ASSERT_EQ(x.length, static_cast<std::int64_t>(rows)) << codec;
        EXPECT_EQ(x.null_count, 0) << codec;
        EXPECT_EQ(x.values.size(), rows * 8) << codec;
        for (std::size_t r = 0; r < rows; ++r)
            EXPECT_EQ(value_at<std::int64_t>(x, r), static_cast<std::int64_t>(r) * 1000 - 7)
                << codec << " row " << r;
    };
    for (std::int32_t codec : {0, 1, 2, 4, 6, 7}) {
        const bytes_t first = values_of(0, 3);
        const bytes_t second = values_of(3, 5);
        const bytes_t second_packed = compressed_with(codec, second);
        hand_file f;
        f.leaf_fields = leaf(2, 0);
        f.codec = codec;
        f.rows = 10;
        f.pages = {
            v1_page(codec, first, 3),
            {data_page_v2_header(static_cast<std::int32_t>(second.size()),
                                 static_cast<std::int32_t>(second_packed.size()), 5, 0, 0, 0, codec != 0),
             codec != 0 ? second_packed : second},
            v1_page(codec, values_of(8, 2), 2)};
        expect_rows(read_only_batch(f.bytes()), 10, codec);
        // A byte past the values is no part of any value: the page's sizes
        // are damaged, whether or not it could be read in place.
        hand_file longer = f;
        longer.pages[2] = v1_page(codec, cat({values_of(8, 2), {0xEE}}), 2);
        EXPECT_NE(read_failure(longer.bytes()).find("page 3: Parquet page holds 1 bytes past its values"),
                  std::string::npos)
            << codec;
        if (codec == 0) continue;
        // An OPTIONAL column whose rows all have values: one page's levels
        // one RLE run (moved off in place), the next page's a bit-packed
        // group of ones (tried in place, then read the general way).
        hand_file optional_file;
        optional_file.leaf_fields = leaf(2);
        optional_file.codec = codec;
        optional_file.rows = 11;
        optional_file.pages = {v1_page(codec, all_defined_body(3, first), 3),
                               v1_page(codec, cat({le<std::uint32_t>(2), {0x03, 0xFF}, values_of(3, 8)}), 8)};
        expect_rows(read_only_batch(optional_file.bytes()), 11, codec);
        // A page that states one value more than it decompresses to.
        f.pages[0].header = data_page_v1_header(static_cast<std::int32_t>(first.size()) + 8,
                                                static_cast<std::int32_t>(f.pages[0].body.size()), 4, 0);
        f.pages.resize(1);
        f.rows = 4;
        EXPECT_NE(read_failure(f.bytes()).find("does not decompress with"), std::string::npos) << codec;
    }
}

// A file of the writer's, in groups of `group_rows` rows and pages of about
// `page_bytes` bytes: x int64 without nulls, y double with a null every
// third row, s text.
bytes_t three_columns_in_groups(std::int64_t rows, std::int64_t group_rows, std::size_t page_bytes,
                                pq::codec codec)
{
    std::vector<std::int64_t> xs;
    std::vector<double> ys;
    std::vector<std::uint8_t> y_valid((static_cast<std::size_t>(rows) + 7) / 8, 0);
    std::vector<std::int32_t> offsets{0};
    std::string bytes;
    for (std::int64_t r = 0; r < rows; ++r) {
        xs.push_back(r * 3 - 100);
        ys.push_back(r % 3 == 0 ? 0 : static_cast<double>(r) / 4);
        if (r % 3 != 0) y_valid[static_cast<std::size_t>(r) / 8] |= static_cast<std::uint8_t>(1u << (r % 8));
        bytes += "text " + std::to_string(r);
        offsets.push_back(static_cast<std::int32_t>(bytes.size()));
    }
    byte_vector_sink sink;
    const std::vector<pq::column_spec> specs{{"x", "l"}, {"y", "g"}, {"s", "u"}};
    pq::writer_options options;
    options.compression = codec;
    options.row_group_rows = group_rows;
    options.page_bytes = page_bytes;
    pq::file_writer writer{sink, specs, options};
    const std::vector<pq::column_view> views{{"l", rows, 0, nullptr, nullptr, xs.data()},
                                             {"g", rows, 0, y_valid.data(), nullptr, ys.data()},
                                             {"u", rows, 0, nullptr, offsets.data(), bytes.data()}};
    writer.write(views, rows);
    writer.close();
    return sink.bytes;
}

// Row groups are handed out as their own columns end while the next ones
// are read: with one pool thread or with the machine's, a file of one group,
// groups of unequal sizes (the last one shorter) and chunks of several pages
// come out whole and in order; a damaged last group fails in its own turn,
// after every group before it came out.
TEST(parquet_reader, groups_come_out_whole_and_in_turn_with_one_pool_thread_or_many)
{
    struct shape
    {
        std::int64_t rows;
        std::int64_t group_rows;
        std::size_t page_bytes;
    };
    const shape shapes[] = {{23, 100, 1 << 20}, {23, 7, 1 << 20}, {23, 7, 24}, {3, 1, 1 << 20}, {40, 13, 40}};
    for (const int threads : {1, 0}) {
        std::optional<tbb::global_control> pool;
        if (threads == 1) pool.emplace(tbb::global_control::max_allowed_parallelism, 1);
        for (const shape & s : shapes)
            for (const pq::codec codec : {pq::codec::snappy, pq::codec::uncompressed}) {
                const std::string where =
                    "threads " + std::to_string(threads) + ", " + std::to_string(s.rows) +
                    " rows in groups of " + std::to_string(s.group_rows) + ", pages of " +
                    std::to_string(s.page_bytes) + ", codec " + std::to_string(static_cast<int>(codec));
                const bytes_t file = three_columns_in_groups(s.rows, s.group_rows, s.page_bytes, codec);
                const std::size_t groups =
                    static_cast<std::size_t>((s.rows + s.group_rows - 1) / s.group_rows);
                const auto check_group = [&](const yvo::formats::arrow::record_batch & batch, std::size_t g) {
                    const std::int64_t first = static_cast<std::int64_t>(g) * s.group_rows;
                    ASSERT_EQ(batch.num_rows, std::min(s.group_rows, s.rows - first))
                        << where << ", group " << g;
                    for (std::int64_t r = 0; r < batch.num_rows; ++r) {
                        const std::int64_t row = first + r;
                        const auto i = static_cast<std::size_t>(r);
                        EXPECT_EQ(value_at<std::int64_t>(*batch.columns[0], i), row * 3 - 100)
                            << where << ", row " << row;
                        EXPECT_EQ(is_valid(*batch.columns[1], i), row % 3 != 0) << where << ", row " << row;
                        if (row % 3 != 0) {
                            EXPECT_EQ(value_at<double>(*batch.columns[1], i), static_cast<double>(row) / 4)
                                << where;
                        }
                        EXPECT_EQ(string_at(*batch.columns[2], i), "text " + std::to_string(row)) << where;
                    }
                };
                {
                    pq::file_reader reader{pq::make_memory_source(file)};
                    ASSERT_EQ(reader.metadata().row_groups.size(), groups) << where;
                    for (std::size_t g = 0; g < groups; ++g) {
                        const auto batch = reader.read_row_group();
                        ASSERT_NE(batch, nullptr) << where << ", group " << g;
                        check_group(*batch, g);
                    }
                    EXPECT_EQ(reader.read_row_group(), nullptr) << where;
                    EXPECT_EQ(reader.read_row_group(), nullptr) << where;
                }
                // The last group's text column damaged in its first page.
                bytes_t damaged = file;
                pq::file_reader plain{pq::make_memory_source(file)};
                auto at = static_cast<std::size_t>(
                    plain.metadata().row_groups.back().columns[2].meta_data->data_page_offset);
                std::size_t header_size = 0;
                pq::decode_page_header({damaged.data() + at, damaged.size() - at}, header_size);
                // Snappy's stated length, or the levels' length, far too long.
                for (std::size_t k = 0; k < (codec == pq::codec::uncompressed ? 4u : 1u); ++k)
                    damaged[at + header_size + k] = 0xFF;
                pq::file_reader reader{pq::make_memory_source(damaged)};
                for (std::size_t g = 0; g + 1 < groups; ++g) {
                    const auto batch = reader.read_row_group();
                    ASSERT_NE(batch, nullptr) << where << ", group " << g;
                    check_group(*batch, g);
                }
                try {
                    reader.read_row_group();
                    ADD_FAILURE() << where << ": the damaged group read";
                } catch (const pq::format_error & e) {
                    EXPECT_TRUE(std::string{e.what()}.starts_with("Row group " + std::to_string(groups) +
                                                                  ", column 3 ('s'): page 1:"))
                        << where << ": " << e.what();
                }
                EXPECT_EQ(reader.read_row_group(), nullptr) << where;
            }
    }
}

// Files of Arrow's JavaScript library and another Parquet writer (see
// data/arrow_times.mjs): its timestamp[s] and date64 columns are plain
// INT64 that only the ARROW:schema metadata types, and its date32 is a
// Parquet DATE. They read as timestamps in their unit, and the dates as
// their midnight in milliseconds; without the metadata, or with a damaged
// one, the INT64 columns stay int64, and a DATE is still a date.
TEST(parquet_reader, time_columns_of_another_writer_read_by_their_arrow_schema)
{
    constexpr std::int64_t day_ms = 86'400'000;
    for (const char * name : {"arrow_times_snappy.parquet", "arrow_times_uncompressed.parquet"}) {
        const bytes_t file = yvo::test::source_data_bytes(std::string{"formats/parquet/data/"} + name);
        ASSERT_FALSE(file.empty()) << name;
        const std::string arrow_schema = [&] {
            pq::file_reader reader{pq::make_memory_source(file)};
            for (const auto & kv : reader.metadata().key_value_metadata)
                if (kv.key == "ARROW:schema") return kv.value.value_or("");
            return std::string{};
        }();
        ASSERT_FALSE(arrow_schema.empty()) << name;
        const auto without =
            with_footer(file, [](pq::file_metadata & footer) { footer.key_value_metadata.clear(); });
        // Base64 of other bytes, a cut schema and text that is not base64.
        std::vector<bytes_t> damaged;
        for (const std::string & value :
             {std::string{"AAAAAAAAAAAAAAAA"}, arrow_schema.substr(0, arrow_schema.size() / 2),
              std::string{"not base64!"}})
            damaged.push_back(with_footer(file, [&](pq::file_metadata & footer) {
                for (auto & kv : footer.key_value_metadata)
                    if (kv.key == "ARROW:schema") kv.value = value;
            }));
        struct expected_column
        {
            std::string with_schema;
            std::string without_schema;
            std::vector<std::int64_t> values; // row 2 is NULL but in $timestamp
        };
        const std::vector<expected_column> columns = {
            {"tss:", "l", {1'704'067'200, 1'717'243'200, 1}},
            {"tsm:", "tsm:", {1'704'067'200'123, 1'717'243'200'999}},
            {"tdm", "tdm", {19'723 * day_ms, 19'875 * day_ms}},
            {"tdm", "l", {1'704'067'200'000, 1'717'200'000'000}},
        };
        const auto expect_file = [&](const bytes_t & bytes, bool typed, const std::string & what) {
            const auto batch = read_only_batch(bytes);
            ASSERT_TRUE(batch) << what;
            ASSERT_EQ(batch->names, (std::vector<std::string>{"$timestamp", "ms", "day", "day64", "x"}))
                << what;
            ASSERT_EQ(batch->num_rows, 3) << what;
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const auto & column = *batch->columns[c];
                EXPECT_EQ(column.format, typed ? columns[c].with_schema : columns[c].without_schema)
                    << what << " " << c;
                for (std::size_t r = 0; r < 3; ++r) {
                    EXPECT_EQ(is_valid(column, r), r < columns[c].values.size())
                        << what << " " << c << " " << r;
                    if (r < columns[c].values.size()) {
                        EXPECT_EQ(value_at<std::int64_t>(column, r), columns[c].values[r])
                            << what << " " << c << " " << r;
                    }
                }
            }
            EXPECT_EQ(batch->columns[4]->format, "g") << what;
            EXPECT_EQ(value_at<double>(*batch->columns[4], 1), -1.25) << what;
            EXPECT_FALSE(is_valid(*batch->columns[4], 2)) << what;
        };
        expect_file(file, true, name);
        expect_file(without, false, std::string{name} + " without its Arrow schema");
        for (const bytes_t & bytes : damaged)
            expect_file(bytes, false, std::string{name} + " with a damaged Arrow schema");
    }
}

// The other writer's millisecond column carries a Parquet annotation, which
// holds over the Arrow schema: with the annotation taken off, the unit comes
// from the Arrow schema alone, and milliseconds stay milliseconds (not
// microseconds or seconds).
TEST(parquet_reader, an_unannotated_millisecond_column_takes_its_unit_from_the_arrow_schema)
{
    for (const char * name : {"arrow_times_snappy.parquet", "arrow_times_uncompressed.parquet"}) {
        const bytes_t file = yvo::test::source_data_bytes(std::string{"formats/parquet/data/"} + name);
        ASSERT_FALSE(file.empty()) << name;
        const auto unannotated = [](pq::file_metadata & footer) {
            for (pq::schema_element & element : footer.schema)
                if (element.name == "ms") {
                    element.logical = {};
                    element.converted_type.reset();
                }
        };
        const struct
        {
            bytes_t bytes;
            std::string format;
            std::string what;
        } cases[] = {
            {with_footer(file, unannotated), "tsm:", "with the Arrow schema"},
            {with_footer(file,
                         [&](pq::file_metadata & footer) {
                             unannotated(footer);
                             footer.key_value_metadata.clear();
                         }),
             "l", "without the Arrow schema"},
        };
        for (const auto & item : cases) {
            const auto batch = read_only_batch(item.bytes);
            ASSERT_TRUE(batch) << name << " " << item.what;
            ASSERT_EQ(batch->names.at(1), "ms");
            const auto & column = *batch->columns.at(1);
            EXPECT_EQ(column.format, item.format) << name << " " << item.what;
            EXPECT_EQ(value_at<std::int64_t>(column, 0), 1'704'067'200'123) << name << " " << item.what;
            EXPECT_EQ(value_at<std::int64_t>(column, 1), 1'717'243'200'999) << name << " " << item.what;
            EXPECT_FALSE(is_valid(column, 2)) << name << " " << item.what;
        }
    }
}

// The Arrow schema is read from untrusted bytes: every cut and every
// changed byte of a real one reads as a schema or as none, within bounds.
TEST(parquet_reader, a_damaged_arrow_schema_reads_as_none)
{
    const bytes_t file = yvo::test::source_data_bytes("formats/parquet/data/arrow_times_snappy.parquet");
    pq::file_reader reader{pq::make_memory_source(file)};
    std::string value;
    for (const auto & kv : reader.metadata().key_value_metadata)
        if (kv.key == "ARROW:schema") value = kv.value.value_or("");
    const auto fields = pq::read_arrow_schema(value);
    ASSERT_TRUE(fields);
    ASSERT_EQ(fields->size(), 5u);
    using kind = pq::arrow_field::kind;
    const std::vector<std::pair<kind, std::int16_t>> types = {
        {kind::timestamp, 0}, {kind::timestamp, 1}, {kind::date, 0}, {kind::date, 1}, {kind::other, 0}};
    for (std::size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ((*fields)[i].type, types[i].first) << i;
        EXPECT_EQ((*fields)[i].unit, types[i].second) << i;
    }
    EXPECT_EQ((*fields)[0].name, "$timestamp");
    EXPECT_FALSE(pq::read_arrow_schema(""));
    static constexpr char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t cut = 0; cut < value.size(); ++cut) {
        (void)pq::read_arrow_schema(value.substr(0, cut));
        std::string changed = value;
        changed[cut] = base64[(std::string_view{base64}.find(changed[cut]) + 17) % 64];
        (void)pq::read_arrow_schema(changed);
    }
}

// Files damaged by hand: the reader names the row group, the column and
// the page before the reason, or refuses the footer when it opens; IMPORT's
// reader names the file as well.
TEST(parquet_reader, malformed_files_are_refused_with_their_place_and_reason)
{
    for (const malformed_parquet & file : malformed_parquet_files()) {
        EXPECT_EQ(read_failure(file.bytes), file.reason) << file.name;
        const std::string path = write_temp_file(file.name + ".parquet", file.bytes);
        arrow_parquet_reader reader;
        if (file.refused_at_open) {
            EXPECT_EQ(reader.open(path), yvo_e_internal_local) << file.name;
            EXPECT_EQ(reader.failure(), file.reason) << file.name;
        } else {
            ASSERT_EQ(reader.open(path), yvo_e_ok) << file.name << ": " << reader.failure();
            std::shared_ptr<yvo::formats::arrow::record_batch> batch;
            EXPECT_EQ(reader.read_next(batch), yvo_e_internal_local) << file.name;
            EXPECT_EQ(reader.failure(), "Failed to read '" + path + "': " + file.reason) << file.name;
        }
        std::remove(path.c_str());
    }
}

// The groups a reader starts ahead are not left in the scheduler's pool of
// the thread that read: that thread ends, and the reader, dropped on
// another thread with no pool worker to help, still ends at once, after a
// failed group as after a good one.
TEST(parquet_reader, a_reader_whose_reading_thread_ended_is_dropped_without_waiting)
{
    const tbb::global_control one_thread{tbb::global_control::max_allowed_parallelism, 1};
    const bytes_t good = time_and_value_in_three_groups().bytes();
    const bytes_t damaged = malformed_parquet_files().front().bytes;
    for (const bytes_t * file : {&good, &damaged}) {
        std::unique_ptr<pq::file_reader> reader;
        std::string failure;
        std::thread reading{[&] {
            reader = std::make_unique<pq::file_reader>(pq::make_memory_source(*file));
            try {
                EXPECT_NE(reader->read_row_group(), nullptr);
            } catch (const pq::format_error & e) {
                failure = e.what();
            }
        }};
        reading.join();
        EXPECT_EQ(failure, file == &good ? "" : malformed_parquet_files().front().reason);
        reader.reset();
    }
}

// A reader dropped while it still reads its next groups waits for them.
TEST(parquet_reader, a_reader_dropped_while_groups_are_read_waits_for_them)
{
    const bytes_t file = three_columns_in_groups(5'000, 1'000, 1 << 12, pq::codec::snappy);
    for (int k = 0; k < 20; ++k) {
        pq::file_reader reader{pq::make_memory_source(file)};
        ASSERT_NE(reader.read_row_group(), nullptr);
    }
}

TEST(parquet_reader, nested_schema_is_refused)
{
    // Root of 1 child that is a group of 1 leaf.
    pq::schema_element root;
    root.name = "schema";
    root.num_children = 1;
    pq::schema_element group;
    group.name = "g";
    group.num_children = 1;
    pq::schema_element inner;
    inner.name = "x";
    inner.type = 2;
    EXPECT_THROW(pq::map_schema({root, group, inner}), pq::format_error);
}

TEST(parquet_reader, import_reader_interface)
{
    arrow_parquet_reader reader;
    EXPECT_EQ(reader.kind(), import_file_kind::parquet);
    auto untouched = std::make_shared<yvo::formats::arrow::record_batch>();
    auto batch = untouched;
    EXPECT_EQ(reader.read_next(batch), yvo_e_internal_local);
    EXPECT_EQ(batch, untouched);

    EXPECT_EQ(reader.open("/nonexistent/file.parquet"), yvo_e_internal_local);
    EXPECT_EQ(reader.last_error(), "Cannot read '/nonexistent/file.parquet': No such file or directory.");
    EXPECT_EQ(reader.read_next(batch), yvo_e_internal_local);

    const std::string path = write_temp_file("golden.parquet", golden_int64_file);
    ASSERT_EQ(reader.open(path), 0u) << reader.last_error();
    ASSERT_EQ(reader.schema().size(), 1u);
    EXPECT_EQ(reader.schema()[0], "x");
    ASSERT_EQ(reader.read_next(batch), 0u);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->num_rows, 3);
    EXPECT_TRUE(reader.consume_row_errors().empty());
    ASSERT_EQ(reader.read_next(batch), 0u);
    EXPECT_EQ(batch, nullptr);

    const std::string cut =
        write_temp_file("cut.parquet", bytes_t(golden_int64_file.begin(), golden_int64_file.end() - 3));
    EXPECT_EQ(reader.open(cut), yvo_e_internal_local);
    EXPECT_TRUE(reader.schema().empty());
    std::remove(path.c_str());
    std::remove(cut.c_str());
}

// A FIFO nobody writes to, a socket, a device or a folder is refused at
// once, by name: opening the FIFO does not wait for a writer.
TEST(parquet_reader, anything_but_a_regular_file_is_refused_at_once)
{
    const yvo::test::special_files special;
    for (const std::string & path : special.all()) {
        arrow_parquet_reader reader;
        yvo_error_t code = yvo_e_ok;
        EXPECT_TRUE(special.returns_without_a_writer([&] { code = reader.open(path); })) << path << " waited";
        EXPECT_EQ(code, yvo_e_internal_local) << path;
        EXPECT_EQ(reader.last_error(), "Cannot read '" + path + "': not a regular file.");
    }
}

} // namespace YVO_FILE_ID
