#pragma once

// A transaction's state changes (precommit, commit, rollback) go in loads:
// a unit is a run of participants, in id order, that one node owns, at most
// the handle's batch load of them, and one message carries it. A transaction
// of many shards then holds the requests, message copies and replies of the
// loads in flight only, and each unit is built anew from the participants
// each time it is sent.

#include "client/requests/participant_list.hpp"
#include "client/requests/transaction_token.hpp"

#include <yvo/error.h>

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace yvo::client {

struct state_change_unit
{
    yvo::id node;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    // Not confirmed yet, with what its last sending met (or, left out of a
    // sending for its node's silence, what the node's met), and whether any
    // sending may have reached the node.
    bool pending = true;
    yvo_error_t error = yvo_e_ok;
    bool reached = false;
};

using state_change_units = std::vector<state_change_unit>;

// The units of `participants` (sorted, as participant_list gives them) on
// `ring`, at most `load` participants each (0: no limit), every one pending. An incomplete ring, or an id no
// arc owns, is chord `unstable_ring`.
boost::system::error_code cut_state_change_units(const chord::map & ring,
                                                 std::span<const participant> participants,
                                                 std::uint64_t load, state_change_units & units);

} // namespace yvo::client
