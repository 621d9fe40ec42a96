// The compact protocol and the footer structures against bytes written by
// hand from the format's description.

#include "formats/parquet/format_error.hpp"
#include "formats/parquet/metadata.hpp"
#include "formats/parquet/thrift_compact.hpp"

#include "formats/support/parquet_bytes.hpp"

#include <gtest/gtest.h>

namespace YVO_FILE_ID {

using namespace yvo::formats::parquet;
using yvo::query::test_support::bytes_t;
using yvo::query::test_support::cat;
using yvo::query::test_support::text;

// An optional INT64 column `ts`, TIMESTAMP(UTC, MICROS), legacy
// TIMESTAMP_MICROS.
const bytes_t timestamp_leaf = {0x15, 0x04, 0x25, 0x02, 0x18, 0x02, 't',  's',  0x25, 0x14,
                                0x4C, 0x8C, 0x11, 0x1C, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x00};

// A footer around one leaf: version 1, schema [root "s" of one child, leaf],
// no rows, no row groups.
bytes_t footer_around(const bytes_t & leaf_bytes)
{
    return cat({{0x15, 0x02, 0x19, 0x2C, 0x48, 0x01, 's', 0x15, 0x02, 0x00},
                leaf_bytes,
                {0x16, 0x00, 0x19, 0x0C, 0x00}});
}

TEST(parquet_thrift, schema_element_decodes_from_the_worked_example)
{
    const auto m = decode_file_metadata(footer_around(timestamp_leaf));
    ASSERT_EQ(m.schema.size(), 2u);
    const schema_element & e = m.schema[1];
    EXPECT_EQ(e.type, int64);
    EXPECT_EQ(e.repetition_type, optional);
    EXPECT_EQ(e.name, "ts");
    EXPECT_EQ(e.converted_type, ct_timestamp_micros);
    EXPECT_EQ(e.logical.kind, logical_type::timestamp);
    EXPECT_TRUE(e.logical.adjusted_to_utc);
    EXPECT_EQ(e.logical.unit, 2);
    EXPECT_EQ(m.schema[0].num_children, 1);
    EXPECT_TRUE(m.row_groups.empty());
}

TEST(parquet_thrift, footer_encodes_to_the_worked_example)
{
    file_metadata m;
    schema_element root;
    root.name = "s";
    root.num_children = 1;
    schema_element ts;
    ts.type = int64;
    ts.repetition_type = optional;
    ts.name = "ts";
    ts.converted_type = ct_timestamp_micros;
    ts.logical.kind = logical_type::timestamp;
    ts.logical.adjusted_to_utc = true;
    ts.logical.unit = 2;
    m.schema = {root, ts};
    thrift::compact_writer out;
    encode(out, m);
    EXPECT_EQ(out.bytes(), footer_around(timestamp_leaf));
}

TEST(parquet_thrift, data_page_header_both_ways)
{
    // 100-byte body, 10 values, PLAIN, RLE levels.
    const bytes_t golden = {0x15, 0x00, 0x15, 0xC8, 0x01, 0x15, 0xC8, 0x01, 0x2C, 0x15,
                            0x14, 0x15, 0x00, 0x15, 0x06, 0x15, 0x06, 0x00, 0x00};
    page_header h;
    h.type = data_page;
    h.uncompressed_page_size = 100;
    h.compressed_page_size = 100;
    h.data = data_page_header{10, plain, rle, rle};
    thrift::compact_writer out;
    encode(out, h);
    EXPECT_EQ(out.bytes(), golden);

    bytes_t followed = golden;
    followed.push_back(0xAB); // the page body begins here
    std::size_t size = 0;
    const page_header back = decode_page_header(followed, size);
    EXPECT_EQ(size, golden.size());
    EXPECT_EQ(back.type, data_page);
    EXPECT_EQ(back.uncompressed_page_size, 100);
    ASSERT_TRUE(back.data);
    EXPECT_EQ(back.data->num_values, 10);
    EXPECT_EQ(back.data->definition_level_encoding, rle);
}

TEST(parquet_thrift, lists_of_fifteen_or_more_take_a_varint_size)
{
    thrift::compact_writer out;
    out.list_field(4, thrift::struct_, 20);
    EXPECT_EQ(out.bytes(), (bytes_t{0x49, 0xFC, 0x14}));
}

TEST(parquet_thrift, field_ids_out_of_delta_range_use_the_long_form)
{
    thrift::compact_writer out;
    out.i32_field(20, 1);
    out.i32_field(3, -1);
    // 0x05 then zigzag(20) = 40; a decreasing id is long form too.
    EXPECT_EQ(out.bytes(), (bytes_t{0x05, 0x28, 0x02, 0x05, 0x06, 0x01}));

    thrift::compact_reader in{out.bytes()};
    in.begin_struct();
    auto f = in.next_field();
    EXPECT_EQ(f.id, 20);
    EXPECT_EQ(in.read_i32(), 1);
    f = in.next_field();
    EXPECT_EQ(f.id, 3);
    EXPECT_EQ(in.read_i32(), -1);
}

TEST(parquet_thrift, unknown_fields_of_every_type_are_skipped)
{
    // A root schema element with, between its name and its child count,
    // fields of ids 20.. of each type this module never reads.
    const bytes_t unknown = {
        0x01, 0x28,                                        // bool true, id 20
        0x13, 0x7F,                                        // i8
        0x14, 0x04,                                        // i16
        0x16, 0x80, 0x01,                                  // i64
        0x17, 0,    0,    0,    0,    0,    0, 0xF0, 0x3F, // double 1.0
        0x18, 0x02, 'h',  'i',                             // binary
        0x19, 0x32, 0x01, 0x00, 0x01,                      // list of 3 bools, one byte each
        0x1A, 0x15, 0x02,                                  // set of one i32
        0x1B, 0x01, 0x85, 0x01, 'k',  0x02,                // map of one binary -> i32
        0x1C, 0x15, 0x02, 0x1C, 0x00, 0x00,                // struct holding an i32 and an empty struct
        0x1D, 0,    1,    2,    3,    4,    5, 6,    7,    8, 9, 10, 11, 12, 13, 14, 15, // uuid
    };
    const bytes_t root =
        cat({{0x48, 0x01, 's'}, unknown, {0x05}, yvo::query::test_support::zz(5), {0x02, 0x00}});
    const bytes_t footer = cat({{0x15, 0x02, 0x19, 0x1C}, root, {0x16, 0x00, 0x19, 0x0C, 0x00}});
    const auto m = decode_file_metadata(footer);
    ASSERT_EQ(m.schema.size(), 1u);
    EXPECT_EQ(m.schema[0].name, "s");
    EXPECT_EQ(m.schema[0].num_children, 1);
}

TEST(parquet_thrift, damaged_bytes_are_refused)
{
    const bytes_t whole = footer_around(timestamp_leaf);
    // Every cut of the footer fails cleanly.
    for (std::size_t length = 0; length < whole.size(); ++length)
        EXPECT_THROW(decode_file_metadata(std::span{whole}.first(length)), format_error) << length;

    const struct
    {
        const char * what;
        bytes_t bytes;
    } cases[] = {
        {"missing required num_rows", {0x15, 0x02, 0x19, 0x0C, 0x29, 0x0C, 0x00}},
        {"type id 14", {0x1E, 0x00}},
        {"list longer than its bytes", {0x19, 0xFC, 0xFF, 0xFF, 0x03, 0x00}},
        {"binary longer than its bytes", {0x68, 0x10, 'a', 0x00}},
        {"varint of 11 bytes",
         {0x36, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}},
        {"wrong field type for version", {0x18, 0x00, 0x00}},
        // The MICROS member's header (0x2C) with one bit changed: member 3
        // (NANOS) as an i16 of 0, after which the footer still parses; its
        // values must not be read as nanoseconds.
        {"a time unit that is no struct",
         footer_around({0x15, 0x04, 0x25, 0x02, 0x18, 0x02, 't',  's',  0x25, 0x14,
                        0x4C, 0x8C, 0x11, 0x1C, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00})},
    };
    for (const auto & c : cases)
        EXPECT_THROW(decode_file_metadata(c.bytes), format_error) << c.what;
}

TEST(parquet_thrift, nesting_is_capped)
{
    // Unknown field 20 holding structs in structs, far deeper than any footer.
    bytes_t bytes = {0x0C, 0x28};
    for (int i = 0; i < 200; ++i)
        bytes.push_back(0x1C);
    bytes.insert(bytes.end(), 202, 0x00);
    EXPECT_THROW(decode_file_metadata(bytes), format_error);
}

} // namespace YVO_FILE_ID
