#pragma once

// The fields that the condition-bearing time-series messages share beyond
// the byte strings and ranges every message has: the table description, the
// symbol tables sent along, column references and the read restriction,
// with the scratch bytes each can take at most.

#include "serialization/byte_string_codec.hpp"
#include "serialization/interval_codec.hpp"
#include "serialization/kernel/restriction.hpp"
#include "serialization/protocol/joined_payload.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/ts/batch_push.hpp"
#include "serialization/query/condition_codec.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace yvo::protocol::ts {

// Per symbol table named, its symbols by code; null when none are sent.
using symbol_codes = std::unordered_map<std::int64_t, std::string>;
using symbol_tables = std::shared_ptr<const std::unordered_map<std::string, symbol_codes>>;

// A column as (index, name).
using column_reference = std::pair<kernel::ts_column_index, std::string>;
using column_references = std::vector<column_reference>;

namespace fields {

// Scratch bytes: the header, the table name's length, the description's
// column count and three numbers, the range count; then per column and per
// range their widest forms.
inline std::size_t common_scratch(const query::ast::table_info & info, const time::interval_list & ranges) noexcept
{
    return 63 + 32 * info.columns.size() + 40 * ranges.size();
}
inline std::size_t common_pieces(const query::ast::table_info & info, const time::interval_list & ranges) noexcept
{
    return 8 + 4 * info.columns.size() + ranges.size();
}

inline std::size_t symbol_tables_scratch(const symbol_tables & tables) noexcept
{
    if (!tables) return 1;
    std::size_t bytes = 21;
    for (const auto & [name, codes] : *tables)
        bytes += 30 + 18 * codes.size();
    return bytes;
}
inline std::size_t symbol_tables_pieces(const symbol_tables & tables) noexcept
{
    if (!tables) return 1;
    std::size_t pieces = 2;
    for (const auto & [name, codes] : *tables)
        pieces += 3 + 2 * codes.size();
    return pieces;
}

// Header, table name, description and ranges: how every message begins.
template <typename List>
void encode_common(List & list, serialization::scratch_view & scratch, std::uint16_t number, std::uint8_t format,
                   boost::asio::const_buffer table, const query::ast::table_info & info,
                   const time::interval_list & ranges)
{
    using namespace serialization;
    encode(list, scratch, payload_header{number, format});
    encode(list, scratch, table);
    encode(list, scratch, std::uint64_t{info.columns.size()});
    for (const auto & [name, column] : info.columns) {
        encode(list, scratch, name);
        encode(list, scratch, static_cast<std::uint8_t>(column.type));
        encode(list, scratch, std::uint64_t{column.index});
        encode(list, scratch, column.symtable.has_value());
        if (column.symtable) encode(list, scratch, *column.symtable);
    }
    encode(list, scratch, info.shard_size);
    encode(list, scratch, info.ttl);
    encode(list, scratch, info.flags);
    encode(list, scratch, std::uint64_t{ranges.size()});
    for (const auto & range : ranges)
        encode(list, scratch, range);
}

// True (0x80) alone for none; else false (0x04), the table count, and per
// table its name, its code count and per code the 8-byte code and the text.
template <typename List>
void encode_symbol_tables(List & list, serialization::scratch_view & scratch, const symbol_tables & tables)
{
    using namespace serialization;
    encode(list, scratch, tables == nullptr);
    if (!tables) return;
    encode(list, scratch, std::uint64_t{tables->size()});
    for (const auto & [name, codes] : *tables) {
        encode(list, scratch, name);
        encode(list, scratch, std::uint64_t{codes.size()});
        for (const auto & [code, text] : codes) {
            encode(list, scratch, code);
            encode(list, scratch, text);
        }
    }
}

template <typename List>
void encode_references(List & list, serialization::scratch_view & scratch, const column_references & columns)
{
    using namespace serialization;
    encode(list, scratch, std::uint64_t{columns.size()});
    for (const auto & [index, name] : columns) {
        encode(list, scratch, std::uint64_t{index});
        encode(list, scratch, name);
    }
}

template <typename List>
void encode_condition(List & list, serialization::scratch_view & scratch, const query::conditional_expression & where)
{
    serialization::encode(list, scratch, where);
}

// The codec's bounds of one condition.
inline std::pair<std::size_t, std::size_t> condition_bounds(const query::conditional_expression & where)
{
    std::size_t pieces = 0;
    std::size_t bytes = 0;
    serialization::codec<query::conditional_expression>::required(pieces, bytes, where);
    return {pieces, bytes};
}

} // namespace fields

} // namespace yvo::protocol::ts
