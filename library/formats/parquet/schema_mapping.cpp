#include "formats/parquet/schema_mapping.hpp"

#include "formats/parquet/format_error.hpp"

#include <fmt/format.h>

namespace yvo::formats::parquet {

namespace {

const char * unit_letter(std::int16_t unit)
{
    switch (unit) {
    case 1:
        return "m";
    case 2:
        return "u";
    case 3:
        return "n";
    default:
        fail("Parquet time unit is not valid");
    }
}

void set_arrow_type(leaf_column & leaf, std::string format, conversion convert = conversion::copy)
{
    leaf.format = std::move(format);
    leaf.convert = convert;
}

void map_decimal(leaf_column & leaf, std::int32_t precision, std::int32_t scale)
{
    if (precision < 1 || precision > 38 || scale < 0 || scale > precision)
        fail(fmt::format("Parquet column '{}': decimal({}, {}) is not supported", leaf.name, precision,
                         scale));
    const bool integer = leaf.physical == int32 || leaf.physical == int64;
    if (!integer && leaf.physical != byte_array && leaf.physical != fixed_len_byte_array)
        fail(fmt::format("Parquet column '{}': decimal on a type that cannot hold it", leaf.name));
    if (leaf.physical == fixed_len_byte_array && leaf.type_length > 16)
        fail(fmt::format("Parquet column '{}': decimal wider than 16 bytes", leaf.name));
    set_arrow_type(leaf, fmt::format("d:{},{}", precision, scale),
                   integer ? conversion::decimal_int : conversion::decimal_bytes);
}

// The annotation-free type of each physical type.
void map_plain(leaf_column & leaf)
{
    switch (leaf.physical) {
    case boolean:
        set_arrow_type(leaf, "b", conversion::bits);
        return;
    case int32:
        set_arrow_type(leaf, "i");
        return;
    case int64:
        set_arrow_type(leaf, "l");
        return;
    case int96:
        set_arrow_type(leaf, "tsn:", conversion::int96_nanos);
        return;
    case float_:
        set_arrow_type(leaf, "f");
        return;
    case double_:
        set_arrow_type(leaf, "g");
        return;
    case byte_array:
        set_arrow_type(leaf, "z", conversion::bytes);
        return;
    case fixed_len_byte_array:
        set_arrow_type(leaf, fmt::format("w:{}", leaf.type_length));
        return;
    default:
        fail(fmt::format("Parquet column '{}' has unknown physical type {}", leaf.name, leaf.physical));
    }
}

void expect_physical(const leaf_column & leaf, std::int32_t physical, const char * what)
{
    if (leaf.physical != physical)
        fail(fmt::format("Parquet column '{}': {} on the wrong physical type", leaf.name, what));
}

void map_integer(leaf_column & leaf, int bits, bool is_signed)
{
    if (bits == 64) {
        expect_physical(leaf, int64, "a 64-bit integer");
        set_arrow_type(leaf, is_signed ? "l" : "L");
        return;
    }
    expect_physical(leaf, int32, "an integer");
    switch (bits) {
    case 8:
        set_arrow_type(leaf, is_signed ? "c" : "C", conversion::narrow_8);
        return;
    case 16:
        set_arrow_type(leaf, is_signed ? "s" : "S", conversion::narrow_16);
        return;
    case 32:
        set_arrow_type(leaf, is_signed ? "i" : "I");
        return;
    default:
        fail(fmt::format("Parquet column '{}': integer of {} bits", leaf.name, bits));
    }
}

// A day is read as its midnight UTC, in milliseconds: the date64 that
// IMPORT reads into a time.
void map_date(leaf_column & leaf)
{
    expect_physical(leaf, int32, "a date");
    set_arrow_type(leaf, "tdm", conversion::days_to_millis);
}

void map_logical(leaf_column & leaf, const schema_element & e)
{
    const logical_type & l = e.logical;
    switch (l.kind) {
    case logical_type::string:
    case logical_type::enum_:
    case logical_type::json:
        expect_physical(leaf, byte_array, "text");
        set_arrow_type(leaf, "u", conversion::bytes);
        return;
    case logical_type::bson:
        expect_physical(leaf, byte_array, "BSON");
        set_arrow_type(leaf, "z", conversion::bytes);
        return;
    case logical_type::decimal:
        map_decimal(leaf, l.precision, l.scale);
        return;
    case logical_type::date:
        map_date(leaf);
        return;
    case logical_type::time:
        if (l.unit == 1) {
            expect_physical(leaf, int32, "a time of milliseconds");
            set_arrow_type(leaf, "ttm");
        } else {
            expect_physical(leaf, int64, "a time of micro- or nanoseconds");
            set_arrow_type(leaf, std::string{"tt"} + unit_letter(l.unit));
        }
        return;
    case logical_type::timestamp:
        expect_physical(leaf, int64, "a timestamp");
        set_arrow_type(leaf,
                       std::string{"ts"} + unit_letter(l.unit) + ":" + (l.adjusted_to_utc ? "UTC" : ""));
        return;
    case logical_type::integer:
        map_integer(leaf, l.bit_width, l.is_signed);
        return;
    case logical_type::unknown:
        set_arrow_type(leaf, "n", conversion::null);
        return;
    case logical_type::uuid:
        if (leaf.physical != fixed_len_byte_array || leaf.type_length != 16)
            fail(fmt::format("Parquet column '{}': UUID that is not 16 bytes", leaf.name));
        set_arrow_type(leaf, "w:16");
        return;
    case logical_type::float16:
        if (leaf.physical != fixed_len_byte_array || leaf.type_length != 2)
            fail(fmt::format("Parquet column '{}': FLOAT16 that is not 2 bytes", leaf.name));
        set_arrow_type(leaf, "e");
        return;
    case logical_type::map:
    case logical_type::list:
        fail(fmt::format("Parquet column '{}' is nested, which is not supported", leaf.name));
    default:
        map_plain(leaf);
        return;
    }
}

void map_converted(leaf_column & leaf, const schema_element & e)
{
    switch (*e.converted_type) {
    case ct_utf8:
    case ct_enum:
    case ct_json:
        expect_physical(leaf, byte_array, "text");
        set_arrow_type(leaf, "u", conversion::bytes);
        return;
    case ct_bson:
        expect_physical(leaf, byte_array, "BSON");
        set_arrow_type(leaf, "z", conversion::bytes);
        return;
    case ct_decimal:
        map_decimal(leaf, e.precision, e.scale);
        return;
    case ct_date:
        map_date(leaf);
        return;
    case ct_time_millis:
        expect_physical(leaf, int32, "a time of milliseconds");
        set_arrow_type(leaf, "ttm");
        return;
    case ct_time_micros:
        expect_physical(leaf, int64, "a time of microseconds");
        set_arrow_type(leaf, "ttu");
        return;
    // Legacy timestamps are UTC-adjusted.
    case ct_timestamp_millis:
        expect_physical(leaf, int64, "a timestamp");
        set_arrow_type(leaf, "tsm:UTC");
        return;
    case ct_timestamp_micros:
        expect_physical(leaf, int64, "a timestamp");
        set_arrow_type(leaf, "tsu:UTC");
        return;
    case ct_uint_8:
        map_integer(leaf, 8, false);
        return;
    case ct_uint_16:
        map_integer(leaf, 16, false);
        return;
    case ct_uint_32:
        map_integer(leaf, 32, false);
        return;
    case ct_uint_64:
        map_integer(leaf, 64, false);
        return;
    case ct_int_8:
        map_integer(leaf, 8, true);
        return;
    case ct_int_16:
        map_integer(leaf, 16, true);
        return;
    case ct_int_32:
        map_integer(leaf, 32, true);
        return;
    case ct_int_64:
        map_integer(leaf, 64, true);
        return;
    case ct_map:
    case ct_map_key_value:
    case ct_list:
        fail(fmt::format("Parquet column '{}' is nested, which is not supported", leaf.name));
    default:
        map_plain(leaf);
        return;
    }
}

} // namespace

std::size_t physical_width(std::int32_t physical, std::int32_t type_length)
{
    switch (physical) {
    case boolean:
        return 1;
    case int32:
    case float_:
        return 4;
    case int64:
    case double_:
        return 8;
    case int96:
        return 12;
    case fixed_len_byte_array:
        return static_cast<std::size_t>(type_length);
    default:
        return 0;
    }
}

std::vector<leaf_column> map_schema(const std::vector<schema_element> & schema)
{
    if (schema.empty()) fail("Parquet schema is empty");
    const schema_element & root = schema.front();
    if (root.type) fail("Parquet schema root is not a group");
    if (static_cast<std::size_t>(root.num_children.value_or(0)) != schema.size() - 1)
        fail("Parquet schema is nested, which is not supported");
    std::vector<leaf_column> leaves;
    leaves.reserve(schema.size() - 1);
    for (std::size_t i = 1; i < schema.size(); ++i) {
        const schema_element & e = schema[i];
        leaf_column leaf;
        leaf.name = e.name;
        if (!e.type || e.num_children.value_or(0) != 0)
            fail(fmt::format("Parquet column '{}' is nested, which is not supported", e.name));
        const std::int32_t repetition = e.repetition_type.value_or(optional);
        if (repetition == repeated)
            fail(fmt::format("Parquet column '{}' is repeated, which is not supported", e.name));
        if (repetition != required && repetition != optional)
            fail(fmt::format("Parquet column '{}' has an unknown repetition", e.name));
        leaf.optional = repetition == optional;
        leaf.physical = *e.type;
        leaf.type_length = e.type_length;
        if (leaf.physical == fixed_len_byte_array && (e.type_length <= 0 || e.type_length > (1 << 20)))
            fail(fmt::format("Parquet column '{}' has a fixed length of {}", e.name, e.type_length));
        if (e.logical.kind != logical_type::none)
            map_logical(leaf, e);
        else if (e.converted_type)
            map_converted(leaf, e);
        else
            map_plain(leaf);
        leaves.push_back(std::move(leaf));
    }
    return leaves;
}

} // namespace yvo::formats::parquet
