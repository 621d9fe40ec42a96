#pragma once

// The table schema record in its four format versions. The library only reads
// it; nodes write it. Versions 1 to 3 begin with the versioned-record header
// (the LEB128 marker, then the version as 16 bits little-endian); version 0
// has no header.
//
// Body, field after field (LEB128 unless said otherwise):
//   opaque value; shard size (milliseconds, signed pattern);
//   time to live (seconds; versions 2 and 3);
//   column count, then the columns: name (byte string), type (one byte),
//   index, symbol table (byte string; not in version 0);
//   definition presence (one byte, 0x80 present, 0x04 absent; versions 2
//   and 3), then the aggregated-table definition when present;
//   table flags (version 3).

#include "records/tables/ts_root.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/duration_codec.hpp"
#include "serialization/record_codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/variant_codec.hpp"

#include <array>
#include <cstdint>

namespace yvo::serialization {

// The start of every record that exists in several format versions.
struct serialized_version_number
{
    static constexpr std::uint64_t marker = 0xFFFFFFFFFFFFFE27;
};

// A column type is one raw byte, kept as received (named or not).
template <> struct codec<kernel::column_type> : detail::byte_enum_codec<kernel::column_type>
{
};

// The presence byte of an optional part of a versioned record.
struct presence_byte
{
    static constexpr std::uint8_t present = 0x80;
    static constexpr std::uint8_t absent = 0x04;
};

template <typename T> struct versioned_codec;

// Every reader decodes into a temporary and moves it into the record only
// once the whole body has been read, so a failure leaves the record as it
// was. Names and symbol tables are views into the decoded bytes.
template <> struct versioned_codec<kernel::ts_root>
{
    static constexpr std::uint16_t latest_version = 3;

    using reader = boost::system::error_code (*)(read_view &, kernel::ts_root &);

    // The body of format version N, from the front of the view. Version 0
    // raises std::runtime_error for a column of type symbol, which that
    // version cannot hold.
    template <std::uint16_t N>
    static boost::system::error_code read_version(read_view & input, kernel::ts_root & root);

    static const std::array<reader, latest_version + 1> deserialization_vtable;

    // A record in any version: read behind its header, or as version 0 when
    // the content does not begin with a complete header (logged when it
    // begins with another number). A version above the latest is
    // unsupported. Bytes after the record are left in the view.
    static boost::system::error_code decode(read_view & input, kernel::ts_root & root);
};

} // namespace yvo::serialization
