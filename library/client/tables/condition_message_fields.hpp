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
#include "serialization/protocol/ts/table_description.hpp"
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

// The most scratch bytes and pieces a message takes, grown field by field.
struct message_bounds
{
    std::size_t pieces = 0;
    std::size_t scratch = 0;

    void add(std::size_t more_pieces, std::size_t more_scratch) noexcept
    {
        pieces += more_pieces;
        scratch += more_scratch;
    }
    void add(const query::conditional_expression & condition)
    {
        serialization::codec<query::conditional_expression>::required(pieces, scratch, condition);
    }
    // 1 for none; else the count and per table its name and code count, per
    // code the 8-byte code and the text's length.
    void add(const symbol_tables & tables) noexcept
    {
        if (!tables) return add(1, 1);
        add(2, 21);
        for (const auto & [name, codes] : *tables)
            add(3 + 2 * codes.size(), 30 + 18 * codes.size());
    }
    // The count, then per column its index and its name's length.
    void add(const column_references & columns) noexcept
    {
        add(1 + 2 * columns.size(), 10 + 20 * columns.size());
    }
};

// Header, table name, the description's column count and three numbers, the
// range count; then per column and per range their widest forms.
template <typename Message> message_bounds common_bounds(const Message & message) noexcept
{
    const std::size_t columns = message.info.columns.size();
    return {8 + table_description_pieces_per_column * columns + message.ranges.size(),
            63 + table_description_scratch_per_column * columns + 40 * message.ranges.size()};
}

// Header, table name, description and ranges, then what `rest` writes, in
// one buffer sized from `bounds`.
template <typename Message, typename Rest>
serialized_payload build_message(const Message & message, const message_bounds & bounds, Rest && rest)
{
    return protocol::detail::build_payload(
        Message::kind, bounds.scratch, bounds.pieces, [&](auto & list, serialization::scratch_view & out) {
            using namespace serialization;
            encode(list, out, payload_header{Message::number, Message::format});
            encode(list, out, message.table);
            encode(list, out, message.info);
            encode(list, out, message.ranges);
            rest(list, out);
        });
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

} // namespace fields

} // namespace yvo::protocol::ts
