#pragma once

// Which Arrow type each leaf of a flat Parquet schema is read as, and how
// its physical values become that type's buffers.

#include "formats/parquet/metadata.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::formats::parquet {

// How the physical values of a leaf turn into the values of its Arrow array.
enum class conversion : std::uint8_t
{
    copy,           // same width and bytes
    narrow_8,       // INT32 to 8-bit integers
    narrow_16,      // INT32 to 16-bit integers
    bits,           // BOOLEAN to a bitmap
    int96_nanos,    // INT96 to nanoseconds since 1970
    days_to_millis, // INT32 days since 1970 to 64-bit milliseconds
    decimal_int,    // INT32 or INT64 to a 128-bit decimal
    decimal_bytes,  // big-endian two's complement to a 128-bit decimal
    bytes,          // BYTE_ARRAY to offsets and bytes
    null,           // the null type: no buffers
};

struct leaf_column
{
    std::string name;
    std::int32_t physical = 0;
    std::int32_t type_length = 0;
    bool optional = false;
    // The Arrow C data interface format of the column.
    std::string format;
    conversion convert = conversion::copy;
};

// The leaves of a flat schema (root, then one leaf per column); throws
// format_error for nested or repeated schemas and for types it cannot read.
std::vector<leaf_column> map_schema(const std::vector<schema_element> & schema);

// Bytes per physical value; 0 for BYTE_ARRAY.
std::size_t physical_width(std::int32_t physical, std::int32_t type_length);

} // namespace yvo::formats::parquet
