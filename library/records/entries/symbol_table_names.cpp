#include "records/entries/symbol_table_names.hpp"

#include "records/entries/id.hpp"

namespace yvo::symbol_table_names {

alias<> version_alias(std::string_view table)
{
    return make_alias(fmt::format("{}{}", version_root, table));
}

alias<> index_alias(std::string_view table)
{
    return make_alias(fmt::format("{}{}", index_root, table));
}

std::string code_prefix(std::string_view table)
{
    return fmt::format("{}{}{}.", root, code_part, table);
}

std::string symbol_prefix(std::string_view table)
{
    return fmt::format("{}{}{}.", root, symbol_part, table);
}

std::size_t longest_symbol(std::string_view table)
{
    const std::size_t prefix = symbol_prefix(table).size();
    return prefix < max_alias_length ? max_alias_length - prefix : 0;
}

} // namespace yvo::symbol_table_names
