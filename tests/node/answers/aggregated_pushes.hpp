#pragma once

// Pushes into an aggregated table: the node that keeps the table's bucket
// stores what the table's window makes of the rows pushed
// (engine/window_table.hpp), in place of the rows themselves.

#include "node/answers/answer_table.hpp"

#include "serialization/protocol/ts/batch_push.hpp"

namespace yvo::test_node {

// Before a push is applied: when it goes to an aggregated table, sees that
// its shard computes the table's rows (one computation a shard, shared by
// the nodes). Throws `unmodelled_request` for a push the node does not model
// (one that deduplicates or truncates, a window the node does not compute).
void prepare_aggregated_push(answer_context & context, const protocol::ts::decoded_batch_push & message);

} // namespace yvo::test_node
