#pragma once

// A table made on the client for one statement: the rows the AS_TABLES
// sources read from plain entries. Every column has one element per row;
// blob cells view bytes the table's arena owns.

#include "records/tables/memory_arena.hpp"
#include "time/timespec.hpp"
#include "util/slice.hpp"

#include <boost/container/flat_map.hpp>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace yvo::query {

struct temporary_table
{
    // The alternatives' order is the column kind's number.
    using column = std::variant<std::vector<std::int64_t>, std::vector<double>, std::vector<std::string>,
                                std::vector<slice>, std::vector<timespec>>;

    memory_arena arena;
    // By name, sorted.
    boost::container::flat_map<std::string, column> columns;
};

} // namespace yvo::query
