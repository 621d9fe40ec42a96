#pragma once

// The table description that time-series requests carry, and its wire form:
// the column count, then per column its name (byte string), type (one byte),
// index (LEB128) and symbol table (0x80 and a byte string, or 0x04 when the
// column has none); then the shard size, time to live and flags as LEB128.

#include "records/tables/column_info.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/kernel/ts_root_codec.hpp"
#include "serialization/record_codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <boost/fusion/include/adapt_struct.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace yvo::query::ast {

// A table as time-series requests describe it: columns sorted by name, shard
// size (milliseconds), time to live (seconds) and the table's flags.
struct table_info
{
    std::map<std::string, kernel::column_info, std::less<>> columns;
    std::uint64_t shard_size = 0;
    std::uint64_t ttl = 0;
    std::uint64_t flags = 0;
};

} // namespace yvo::query::ast

BOOST_FUSION_ADAPT_STRUCT(yvo::query::ast::table_info, columns, shard_size, ttl, flags)

namespace yvo::serialization {

template <> struct codec<kernel::column_info>
{
    // Type, index and the absent marker.
    static constexpr std::size_t min_wire_size = 3;

    static boost::system::error_code decode(read_view & input, kernel::column_info & value)
    {
        if (auto ec = codec<kernel::column_type>::decode(input, value.type)) return ec;
        if (auto ec = codec<std::uint64_t>::decode(input, value.index)) return ec;
        std::uint8_t presence = 0;
        if (auto ec = codec<std::uint8_t>::decode(input, presence)) return ec;
        if (presence == presence_byte::absent) {
            value.symtable.reset();
            return {};
        }
        if (presence != presence_byte::present) return make_error_code(error::unexpected_byte);
        std::string symtable;
        if (auto ec = codec<std::string>::decode(input, symtable)) return ec;
        value.symtable = std::move(symtable);
        return {};
    }

    template <typename List>
    static void encode(List & list, scratch_view & scratch, const kernel::column_info & value)
    {
        codec<kernel::column_type>::encode(list, scratch, value.type);
        codec<std::uint64_t>::encode(list, scratch, value.index);
        if (!value.symtable) {
            codec<std::uint8_t>::encode(list, scratch, presence_byte::absent);
            return;
        }
        codec<std::uint8_t>::encode(list, scratch, presence_byte::present);
        codec<std::string>::encode(list, scratch, *value.symtable);
    }
};

} // namespace yvo::serialization

namespace yvo::protocol::ts {

// The most scratch bytes and pieces a description's encoding takes, beyond
// its count and three numbers (which the messages' bounds hold).
inline constexpr std::size_t table_description_scratch_per_column = 32;
inline constexpr std::size_t table_description_pieces_per_column = 4;

} // namespace yvo::protocol::ts
