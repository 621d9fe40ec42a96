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

} // namespace yvo::symbol_table_names
