#pragma once

// A HAVING as a cluster node decides it on one of its own groups: every
// aggregation in it computed over the group's rows that the node holds, by
// the plainest loop, and the condition then read by the row evaluator's rules
// (three-valued: only true keeps the group). A node sees only its share of a
// group's rows, so what it decides is the answer only where the group lies
// on the node alone; the client sends the HAVING only then.
//
// Computed: count, sum, min, max, first, last and the arithmetic mean (an
// int64 mean truncated towards zero) of a column or of `$timestamp`, and a
// bare column (a GROUP BY key) as the group's first row has it. Any other
// aggregation throws `unmodelled_request`.

#include "node/engine/partial_aggregate.hpp"

#include "language/conditions/conditional_expression.hpp"

#include <functional>
#include <string_view>
#include <vector>

namespace yvo::test_node {

// The cells of a column over the group's rows, in time order.
using group_cells = std::function<std::vector<timed_cell>(std::string_view column)>;

bool group_satisfies(const query::conditional_expression & having, const group_cells & cells);

} // namespace yvo::test_node
