#pragma once

// A symbol is kept in an entry named after its symbol table and its text,
// and entry names stop at 1024 bytes: a text longer than its table takes is
// refused before anything is written, with what the limit is and why,
// never cut (a cut text would be another symbol).

#include <cstddef>
#include <string>
#include <string_view>

namespace yvo::client {

// Empty when a symbol of `length` bytes fits `symtable`; else the refusal of
// the value of `column`: "The value of the SYMBOL column 'y' is 1010 bytes
// long; its symbol table 'sy' takes at most 1004 bytes (...)".
std::string symbol_length_refusal(std::string_view column, std::string_view symtable, std::size_t length);

} // namespace yvo::client
