#pragma once

// The outcome of a DELETE's request to every node, for one table. The nodes
// delete on their own, with no transaction: a node that refused keeps its
// rows while the others' are gone, and a node whose answer was lost may have
// deleted its rows or not. Either is a partial failure that names the node,
// never a plain failure, which would say that no row was deleted.

#include "client/tables/node_outcomes.hpp"
#include "query/prepare/error_trace.hpp"
#include "client/ring/ring_map.hpp"

#include <yvo/error.h>

#include <span>
#include <string_view>

namespace yvo::query {

// `code`: the run's failure. Writes the message to `trace` and returns the
// statement's code for the table.
yvo_error_t report_delete_outcome(std::span<const client::node_report> reports, const chord::map & ring,
                                  std::string_view table, yvo_error_t code, error_trace & trace);

} // namespace yvo::query
