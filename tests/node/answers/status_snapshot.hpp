#pragma once

// The statistics snapshot a node sends for a status request, in its wire
// form, written byte by byte here (not with the library's codecs): memory,
// processor times and disk of this process and machine, the node's own
// endpoint and id, its users, the times now and at start-up, and counters
// of what the node stores and received.

#include <string>

namespace yvo::test_node {

struct answer_context;

std::string status_snapshot_bytes(answer_context & context);

} // namespace yvo::test_node
