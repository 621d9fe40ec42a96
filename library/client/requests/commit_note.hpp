#pragma once

// What a caller is told of a commit that some node has not confirmed.

#include "client/requests/commit_delivery.hpp"

#include <string>

namespace yvo::client {

// "node A (...), node B (...)": each node with what its last sending met.
std::string unconfirmed_nodes_text(const unconfirmed_commits & unconfirmed);

// `decided`: every participant had prepared before the commit went out (a
// commit in two phases); otherwise the commit was the direct commit of the
// only participant.
std::string describe_unconfirmed_commit(const unconfirmed_commits & unconfirmed, bool decided);

// A transaction that failed with `error` and was rolled back, some of whose
// participants have not confirmed the rollback: their parts may stand.
std::string describe_unconfirmed_rollback(const unconfirmed_commits & unconfirmed, yvo_error_t error);

} // namespace yvo::client
