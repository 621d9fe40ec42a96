#pragma once

// The Arrow schema that Arrow's Parquet writers keep in a file's key-value
// metadata under "ARROW:schema": a base64 IPC message holding the Schema
// flatbuffer. Only what the reader needs is read, the top-level fields'
// names and their timestamp or date types, with every offset checked
// against the bytes; a damaged schema reads as no schema.

#include "formats/parquet/metadata.hpp"
#include "formats/parquet/schema_mapping.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::formats::parquet {

inline constexpr std::string_view arrow_schema_key = "ARROW:schema";

struct arrow_field
{
    enum class kind : std::uint8_t
    {
        other,
        timestamp,
        date,
    };
    std::string name;
    kind type = kind::other;
    // Timestamps: 0 seconds, 1 milli-, 2 micro-, 3 nanoseconds. Dates: 0
    // days, 1 milliseconds.
    std::int16_t unit = 0;
    // Timestamps: whether the type names a time zone.
    bool zoned = false;
};

// The top-level fields of an ARROW:schema value, or nothing when it is not
// a readable schema.
std::optional<std::vector<arrow_field>> read_arrow_schema(std::string_view base64);

// Columns stored as plain INT64, without a Parquet annotation, read as the
// timestamp (any unit, seconds included) or the date64 that the file's
// Arrow schema gives them. Without that schema, or with one that does not
// describe these columns (other names or count), they stay int64.
void apply_arrow_schema(std::vector<leaf_column> & leaves, const file_metadata & metadata);

} // namespace yvo::formats::parquet
