#pragma once

// Names of the entries that hold a symbol table: its version and its symbol
// count (integer entries), and one entry per code and per symbol, named by
// these prefixes followed by the code in signed decimal or by the symbol.

#include "records/entries/alias.hpp"

#include <string>
#include <string_view>

namespace yvo::symbol_table_names {

inline constexpr std::string_view root = "$yvo.symbols.";
inline constexpr std::string_view version_root = "$yvo.symbols.version.";
inline constexpr std::string_view index_root = "$yvo.symbols.index.";
inline constexpr std::string_view code_part = "code.";
inline constexpr std::string_view symbol_part = "sym.";

// "$yvo.symbols.version.<table>".
alias<> version_alias(std::string_view table);

// "$yvo.symbols.index.<table>".
alias<> index_alias(std::string_view table);

// "$yvo.symbols.code.<table>."
std::string code_prefix(std::string_view table);

// "$yvo.symbols.sym.<table>."
std::string symbol_prefix(std::string_view table);

// The longest symbol, in bytes, that `table` takes: its entry's name, the
// symbol prefix followed by the text, stops at the longest entry name
// (1024 bytes), so that the limit shrinks as the table's name grows.
std::size_t longest_symbol(std::string_view table);

// Whether a symbol table of this name may be created. A full stop would let
// two tables share entries (table "px" with symbol "a.b" and table "px.a"
// with symbol "b" both name "$yvo.symbols.sym.px.a.b"), and a zero byte
// would end the entry names early. Tables that exist keep being read
// whatever their name.
constexpr bool valid_new_table_name(std::string_view table) noexcept
{
    return table.find('.') == std::string_view::npos && table.find('\0') == std::string_view::npos;
}

} // namespace yvo::symbol_table_names
