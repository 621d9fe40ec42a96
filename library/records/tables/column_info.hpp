#pragma once

#include "records/tables/column_type.hpp"
#include "records/tables/ts_column_index.hpp"

#include <optional>
#include <string>

namespace yvo::kernel {

// What a cached schema tells about one column, looked up by its name.
struct column_info
{
    column_type type = column_type::double_;
    ts_column_index index = 0;
    // Set only for a column that has a symbol table.
    std::optional<std::string> symtable;
};

} // namespace yvo::kernel
