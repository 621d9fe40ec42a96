#pragma once

// yvo_purge_all erases what every other operation's model holds, so it runs
// in a round of its own: the purge under the round's faults, then, once they
// ended (and every request they held on its way was carried out), the
// cluster read back: everything gone after a success; after a plain failure,
// which purged nothing, everything as modelled (the read back that follows
// every round); after a partial failure each table, row, entry and link gone
// or as modelled, as each node may or may not have purged, then a purge
// without faults that must answer success and leave nothing, and the run's
// starting state made again. After a success or a plain failure, and after
// the purge without faults, no node is left with migration and replication
// stopped.

#include "soak/operation_context.hpp"

#include <string>
#include <vector>

namespace yvo::soak {

// Whether the round drawn is one of a purge: seldom in the whole mix, in
// half the rounds when the run's choice names "purge".
bool draws_purge(soak_context & context);

// The read back after the purge's round and what follows it; the
// differences found.
std::vector<std::string> settle_purge(soak_context & context, const operation_result & purge,
                                      int read_timeout_ms);

} // namespace yvo::soak
