#pragma once

// The parts of a Parquet footer and page header this module reads and
// writes, with their compact-protocol codecs. Field ids are the format's;
// fields this module has no use for are skipped on reading and not written.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace yvo::formats::parquet {

namespace thrift {
class compact_reader;
class compact_writer;
} // namespace thrift

// The four bytes at both ends of a Parquet file.
inline constexpr std::uint8_t file_magic[4] = {'P', 'A', 'R', '1'};

enum physical_type : std::int32_t
{
    boolean = 0,
    int32 = 1,
    int64 = 2,
    int96 = 3,
    float_ = 4,
    double_ = 5,
    byte_array = 6,
    fixed_len_byte_array = 7,
};

enum encoding : std::int32_t
{
    plain = 0,
    plain_dictionary = 2,
    rle = 3,
    bit_packed = 4,
    delta_binary_packed = 5,
    delta_length_byte_array = 6,
    delta_byte_array = 7,
    rle_dictionary = 8,
    byte_stream_split = 9,
};

enum page_type : std::int32_t
{
    data_page = 0,
    index_page = 1,
    dictionary_page = 2,
    data_page_v2 = 3,
};

enum repetition : std::int32_t
{
    required = 0,
    optional = 1,
    repeated = 2,
};

// The legacy annotations this module understands.
enum converted_type : std::int32_t
{
    ct_utf8 = 0,
    ct_map = 1,
    ct_map_key_value = 2,
    ct_list = 3,
    ct_enum = 4,
    ct_decimal = 5,
    ct_date = 6,
    ct_time_millis = 7,
    ct_time_micros = 8,
    ct_timestamp_millis = 9,
    ct_timestamp_micros = 10,
    ct_uint_8 = 11,
    ct_uint_16 = 12,
    ct_uint_32 = 13,
    ct_uint_64 = 14,
    ct_int_8 = 15,
    ct_int_16 = 16,
    ct_int_32 = 17,
    ct_int_64 = 18,
    ct_json = 19,
    ct_bson = 20,
    ct_interval = 21,
};

// The LogicalType union: `kind` is the id of the member that was set.
struct logical_type
{
    enum kind_id : std::int16_t
    {
        none = 0,
        string = 1,
        map = 2,
        list = 3,
        enum_ = 4,
        decimal = 5,
        date = 6,
        time = 7,
        timestamp = 8,
        integer = 10,
        unknown = 11,
        json = 12,
        bson = 13,
        uuid = 14,
        float16 = 15,
    };
    std::int16_t kind = none;
    std::int32_t scale = 0;
    std::int32_t precision = 0;
    bool adjusted_to_utc = false;
    // TimeUnit member: 1 millis, 2 micros, 3 nanos.
    std::int16_t unit = 0;
    std::int8_t bit_width = 0;
    bool is_signed = true;
};

struct schema_element
{
    std::optional<std::int32_t> type;
    std::int32_t type_length = 0;
    std::optional<std::int32_t> repetition_type;
    std::string name;
    std::optional<std::int32_t> num_children;
    std::optional<std::int32_t> converted_type;
    std::int32_t scale = 0;
    std::int32_t precision = 0;
    logical_type logical;
};

struct column_metadata
{
    std::int32_t type = 0;
    std::vector<std::int32_t> encodings;
    std::vector<std::string> path_in_schema;
    std::int32_t codec = 0;
    std::int64_t num_values = 0;
    std::int64_t total_uncompressed_size = 0;
    std::int64_t total_compressed_size = 0;
    std::int64_t data_page_offset = 0;
    std::optional<std::int64_t> dictionary_page_offset;
};

struct column_chunk
{
    // Set when the chunk lives in another file, which this module refuses.
    bool external = false;
    // Set when the chunk carries encryption metadata.
    bool encrypted = false;
    std::optional<column_metadata> meta_data;
};

struct row_group
{
    std::vector<column_chunk> columns;
    std::int64_t total_byte_size = 0;
    std::int64_t num_rows = 0;
};

struct key_value
{
    std::string key;
    std::optional<std::string> value;
};

struct file_metadata
{
    std::int32_t version = 1;
    std::vector<schema_element> schema;
    std::int64_t num_rows = 0;
    std::vector<row_group> row_groups;
    std::vector<key_value> key_value_metadata;
    std::optional<std::string> created_by;
    // Set when the footer names an encryption algorithm.
    bool encrypted = false;
};

struct data_page_header
{
    std::int32_t num_values = 0;
    std::int32_t encoding = 0;
    std::int32_t definition_level_encoding = rle;
    std::int32_t repetition_level_encoding = rle;
};

struct data_page_header_v2
{
    std::int32_t num_values = 0;
    std::int32_t num_nulls = 0;
    std::int32_t num_rows = 0;
    std::int32_t encoding = 0;
    std::int32_t definition_levels_byte_length = 0;
    std::int32_t repetition_levels_byte_length = 0;
    bool is_compressed = true;
};

struct dictionary_page_header
{
    std::int32_t num_values = 0;
    std::int32_t encoding = plain;
};

struct page_header
{
    std::int32_t type = 0;
    std::int32_t uncompressed_page_size = 0;
    std::int32_t compressed_page_size = 0;
    // The CRC-32 of the page's body as stored (after compression), when the
    // writer gave one.
    std::optional<std::uint32_t> crc;
    std::optional<data_page_header> data;
    std::optional<data_page_header_v2> data_v2;
    std::optional<dictionary_page_header> dictionary;
};

// Decoders throw format_error on damaged bytes and on a missing required
// field.
file_metadata decode_file_metadata(std::span<const std::uint8_t> bytes);
// Reads one page header from the front of `bytes`; `header_size` gets its
// length.
page_header decode_page_header(std::span<const std::uint8_t> bytes, std::size_t & header_size);

void encode(thrift::compact_writer & out, const file_metadata & metadata);
void encode(thrift::compact_writer & out, const page_header & header);

} // namespace yvo::formats::parquet
