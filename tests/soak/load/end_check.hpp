#pragma once

// The check at the end of the load: a plain SELECT of every row of every
// table, 60 000 rows of a writer at a time, compared with the writers' models. Missing, doubled
// and unexpected rows, and rows whose time, call, value or text no call
// wrote, are problems.

#include "client.hpp"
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

// Reads through `reader`, whose calls are not timed with the load's.
check_outcome check_tables(client & reader, const std::vector<checked_table> & tables);

} // namespace soak_load
