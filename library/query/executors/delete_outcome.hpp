#pragma once

// The outcome of a DELETE's request to every node, for one table. The nodes
// delete on their own, with no transaction: a node that refused keeps its
// rows while the others' are gone, and a node whose answer was lost may have
// deleted its rows or not. Either is a partial failure that names the node,
// never a plain failure, which would say that no row was deleted.

#include "client/ring/ring_map.hpp"
#include "client/tables/node_outcomes.hpp"
#include "query/statement/error_trace.hpp"
#include "records/entries/id.hpp"

#include <yvo/error.h>

#include <span>
#include <string>
#include <string_view>

namespace yvo::query {

// How the outcome is told: a DELETE removes rows, ALTER TABLE ... DROP
// COLUMN erases the values of columns it has already dropped from the table,
// so that a failure on every node is still a partial failure there.
struct removal_wording
{
    // "Deleting from table 'tx'".
    std::string subject;
    // "the rows may have been deleted".
    std::string unknown;
    // "deleted its rows".
    std::string done;
    // "its rows are kept".
    std::string kept;
    // The message when no node removed anything and nothing else was
    // changed; empty when the statement changed something before.
    std::string failed;
    // A sentence that ends every partial failure, or nothing.
    std::string closing;
};

removal_wording delete_wording(std::string_view table);

// `code`: the run's failure. Writes the message to `trace` and returns the
// statement's code for the table. `removed_before`: the nodes that carried
// out an earlier sending of the same removal (sent again because a change
// of the table's time to live moved rows meanwhile): whatever a later
// sending answers there, the rows they held then are gone.
yvo_error_t report_delete_outcome(std::span<const client::node_report> reports, const chord::map & ring,
                                  const removal_wording & wording, yvo_error_t code, error_trace & trace,
                                  std::span<const yvo::id> removed_before = {});

} // namespace yvo::query
