#include "client/readers/symbol_length.hpp"

#include "records/entries/id.hpp"
#include "records/entries/symbol_table_names.hpp"

#include <fmt/format.h>

namespace yvo::client {

std::string symbol_length_refusal(std::string_view column, std::string_view symtable, std::size_t length)
{
    const std::size_t longest = symbol_table_names::longest_symbol(symtable);
    if (length <= longest) return {};
    return fmt::format("The value of the SYMBOL column '{}' is {} bytes long; its symbol table '{}' takes at "
                       "most {} bytes (a symbol is kept in an entry named '{}' followed by the text, and "
                       "entry names stop at {} bytes): write a shorter value, or keep such texts in a "
                       "STRING column.",
                       column, length, symtable, longest, symbol_table_names::symbol_prefix(symtable),
                       max_alias_length);
}

} // namespace yvo::client
