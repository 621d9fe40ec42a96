#pragma once

#include "language/parse/restrict_to_clause.hpp"
#include "records/tables/ts_column_index.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace yvo::kernel {

// The RESTRICT TO clause of a read, as the nodes receive it; its type is
// the one the grammar reads (one definition for both layers).
struct restriction
{
    // Any other byte is kept as the query engine set it.
    restriction_type type = restriction_type::none;
    // A column type byte; 255 when no column is restricted.
    std::uint8_t column_type = 255;
    ts_column_index column_index = 0;
    std::optional<std::string> symbol_table;
    // The clause's other columns, ascending by index.
    std::vector<std::pair<ts_column_index, std::string>> columns;
};

} // namespace yvo::kernel
