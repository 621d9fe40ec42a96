#pragma once

// A change of an aggregated table's time to live. Its rows are what its
// window made of the rows pushed into it, kept in the one bucket its time to
// live names (records/entries/bucket_names.hpp): they cannot be moved into
// the bucket another time to live names, as a push into the table feeds its
// window rather than adding rows. Changed while it holds rows, the table
// would keep them under the earlier time to live, and its window would
// start again, empty, in the new bucket: the change is refused then. A
// table that holds no row takes it, and its window's rows are made in the
// bucket the new time to live names; so does a change to the time to live
// it has.

#include "client/requests/outcome.hpp"
#include "records/entries/alias.hpp"

#include <chrono>

namespace yvo::client {

class node_client_base;

// Done when `table` may take the time to live `ttl` (not an aggregated
// table, one that holds no row, its own time to live, or a definition that
// cannot be read: the change's own request then tells); otherwise not done,
// with a code and a message that say why and what to do, nothing sent but
// the reads.
outcome check_aggregated_ttl_change(node_client_base & handle, const alias<> & table,
                                    std::chrono::seconds ttl);

} // namespace yvo::client
