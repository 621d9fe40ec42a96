#pragma once

// The codes of the symbol columns of a push: per (symbol table, column
// index), the codes of every row of every pushed column that uses it, in
// push order.

#include "client/readers/symbol_table_sets.hpp"
#include "util/string_hasher.hpp"

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace yvo::client {

struct symbol_codes_key
{
    std::string symtable;
    std::uint64_t index = 0;

    friend bool operator==(const symbol_codes_key &, const symbol_codes_key &) = default;
};

struct symbol_codes_key_hasher
{
    std::size_t operator()(const symbol_codes_key & key) const noexcept
    {
        const std::uint64_t h = tools::string_hasher{}(key.symtable);
        return h ^ ((h >> 2) + (h << 6) + key.index + 0x9e3779b9u);
    }
};

using symbol_codes =
    boost::unordered_flat_map<symbol_codes_key, std::vector<std::int64_t>, symbol_codes_key_hasher>;

// A row whose value is null (null data or length 0).
inline constexpr std::int64_t null_symbol_code = sym::null_code;
// A string the symbol table still lacks after resolution.
inline constexpr std::int64_t unknown_symbol_code = -1;

// The read position of each key's codes, advanced shard by shard.
struct symbol_code_cursor
{
    const std::int64_t * next = nullptr;
    const std::int64_t * end = nullptr;
};
using symbol_code_cursors =
    boost::unordered_flat_map<symbol_codes_key, symbol_code_cursor, symbol_codes_key_hasher>;

symbol_code_cursors make_symbol_codes_iterators(const symbol_codes & codes);

} // namespace yvo::client
