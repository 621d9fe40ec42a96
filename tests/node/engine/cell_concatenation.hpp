#pragma once

// || as a condition or an UPDATE's value may hold it (`s || '!'`): the
// bytes of a string or blob as they are, an int64 in decimal. NULL in, NULL
// out, as SQL joins texts; other kinds (doubles, times, truth values) give
// NULL, as arithmetic over texts does.

#include "node/engine/cell_value.hpp"

#include <string>

namespace yvo::test_node {

// The joined text is written into `room`, which the result views.
cell_value join_cells(const cell_value & left, const cell_value & right, std::string & room);

} // namespace yvo::test_node
