#pragma once

// The test "the row satisfies the request's condition" that row removals and
// updates run on every stored row inside their time ranges: the node's
// evaluator of conditions, the one its selects and aggregations read
// conditions with.

#include "node/answers/row_change_requests.hpp"
#include "node/stores/push_store.hpp"

#include <optional>

namespace yvo::test_node {

// Nothing when the node does not evaluate the condition: the request is
// then refused, never applied to rows a cluster would not have chosen.
std::optional<row_predicate> row_change_predicate(const row_change_request & request);

} // namespace yvo::test_node
