#pragma once

// How a node orders two cells in a condition: numbers by value across int64
// and double (exactly, never through a rounded conversion), timestamps by
// time, texts by their bytes (unsigned), booleans with booleans. NULL and
// kinds that do not compare give nothing: the comparison is unknown.

#include "node/engine/cell_value.hpp"

#include <compare>
#include <optional>

namespace yvo::test_node {

std::optional<std::partial_ordering> order_cells(const cell_value & left, const cell_value & right);

} // namespace yvo::test_node
