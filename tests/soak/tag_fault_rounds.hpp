#pragma once

// The rounds of faults that meet the tag changes outside one transaction and
// the rollbacks a node misses, and the call that lets the run's handle send
// those rollbacks again before the read back.

#include "soak/fault_schedule.hpp"

#include <yvo/yvo.h>

#include <cstddef>
#include <string>
#include <vector>

namespace yvo::soak {

// One or two nodes end as they apply the first state change of the next
// transaction that reaches them (a precommit, or a direct commit), and the
// round runs one tag change in a transaction: a node prepared its part and
// ended before the rollback, or the commit, reached it. The answer may say
// that its part stands; once the faults end and the node is back, the
// handle's next call sends the rollback again, and the links settle whole
// or not at all.
fault_round missed_rollback_round(random_source & chance, std::size_t node_count,
                                  const std::vector<std::string> & without);

// One or two nodes apply the removal of an entry's links, or a link's
// write, and lose, delay or garble its answer, or refuse it, and the round
// runs one tag change outside a transaction (an empty list, the fast form):
// its answer says what may stand.
fault_round lost_tag_list_round(random_source & chance, std::size_t node_count, int call_timeout_ms,
                                const std::vector<std::string> & without);

// Makes calls on `handle` until it keeps no rollback that some node missed
// (or `limit_ms` has passed): the rollbacks go out again, so that the read
// back that follows sees what they settle. False when some are still kept.
bool settle_kept_rollbacks(yvo_handle_t handle, int limit_ms);

} // namespace yvo::soak
