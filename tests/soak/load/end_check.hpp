#pragma once

// The check at the end of the load: a plain SELECT of every row of every
// table, ten minutes of rows at a time, compared with the writers' models. Missing, doubled
// and unexpected rows, and rows whose time, call, value or text no call
// wrote, are problems.

#include "model.hpp"

#include <string>
#include <vector>

namespace soak_load {

struct checked_table
{
    std::string name;
    std::vector<const writer_model *> writers;
};

struct check_outcome
{
    std::size_t rows_read = 0;
    std::size_t problems = 0;
    std::vector<std::string> examples; // the first few problems, and any failed read
};

check_outcome check_tables(const std::string & uri, const std::vector<checked_table> & tables);

} // namespace soak_load
