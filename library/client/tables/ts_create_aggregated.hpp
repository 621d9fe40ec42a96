#pragma once

// An aggregated table made with its bucket, and the tags a statement names,
// in one transaction (CREATE AGGREGATED TABLE). The table's root and its
// bucket are changes a node applies at once and takes back at the rollback:
// a failure once the root was made rolls the transaction back, sending the
// rollback again to the nodes that have not confirmed it (for at most the
// handle's time-out), and the table is then read:
//
// - done: the table, its bucket and its tags were made, once.
// - not done: nothing was made; a failure after the root was made says so
//   once the table reads absent ("nothing of the statement stands").
// - may have been done: a rollback some node never confirmed (the handle
//   sends it again at its next calls; transaction partial failure), a table
//   that still reads present or cannot be read after the rollback, or a
//   creation whose own answer was lost (ts_create.hpp).

#include "client/requests/outcome.hpp"
#include "records/entries/alias.hpp"
#include "records/tables/ts_root.hpp"
#include "serialization/kernel/column_description.hpp"

#include <chrono>
#include <vector>

namespace yvo::client {

class node_client_base;

outcome ts_create_aggregated(node_client_base & handle, const yvo::alias<> & table, std::chrono::seconds ttl,
                             const std::vector<kernel::column_description> & columns, bool if_not_exists,
                             const kernel::ts_aggregated & aggregated,
                             const std::vector<yvo::alias<>> & tags);

} // namespace yvo::client
