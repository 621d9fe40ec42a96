#pragma once

// What a node checks of a batch push (messages 144, 145 and 146) before it
// stores a row: the push must speak the message version the node speaks and
// fit the schema the node keeps for the table, as a real node's would. A
// forgiving node would store what a cluster refuses, and a client fault
// would then pass every test.
//
// The node's refusals (its plain choices where the cluster's own reply is
// not written down):
// - a payload version other than 1: "invalid version";
// - a column kind byte other than 0 to 3, or bytes the message cannot hold:
//   "invalid protocol" (a cut payload: "invalid argument");
// - a table the node does not know: "alias not found";
// - a shard entry or table description named with another shard size or
//   time to live than the table's, a shard start off the table's shard
//   grid, or a row offset outside its shard or before the row ahead of it:
//   "invalid argument" (but for a truncation without rows, described with
//   the table's own time to live, of a bucket of the table's shard size
//   named by another: it empties a bucket an earlier time to live named);
// - a column index the schema does not have, or one that names another
//   column than the pushed name (deduplication columns too): "column not
//   found";
// - a column kind that does not carry the schema's column type:
//   "incompatible type";
// - names, indexes and columns of different counts, or a column whose value
//   count (its values' width read as rows) is not the row count: "invalid
//   argument".

#include "node/stores/table_store.hpp"
#include "serialization/chord/carrier.hpp"
#include "serialization/protocol/ts/batch_push.hpp"

#include <yvo/error.h>

namespace yvo::test_node {

// How the values of a column of `type` travel, and are stored. Written here
// again, not taken from the client's message builder: a node that asked the
// client how a column travels would accept whatever the client got wrong.
protocol::ts::column_kind carried_kind(kernel::column_type type);

// yvo_e_ok for a push the node takes, else the node's refusal. `message` is
// the push as decoded (its values view the request's payload), so that the
// node that stores it reads the payload once; `empties` says whether it
// empties a bucket an earlier time to live named.
yvo_error_t check_push(const chord::chord_carrier_request & request, const table_store & tables,
                       protocol::ts::decoded_batch_push & message, bool & empties);

} // namespace yvo::test_node
