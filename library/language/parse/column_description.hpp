#pragma once

#include "records/tables/column_type.hpp"

#include <optional>
#include <string>

namespace yvo::query {

// One declared column of CREATE TABLE, CREATE AGGREGATED TABLE or ALTER TABLE.
struct column_description
{
    std::string name;
    kernel::column_type type{kernel::column_type::double_};
    // The symbol table given in parentheses, or one invented for a symbol
    // column without one; empty otherwise.
    std::optional<std::string> symtable;
};

// A symbol column without a table gets "sym_" and 16 random lower-case
// hexadecimal digits, a table of its own.
column_description make_column_description(const std::string & name, kernel::column_type type,
                                           const std::string & symtable);

} // namespace yvo::query
