#pragma once

// The entries another user of the secured cluster, one without any right
// on the round's table, puts under the table's reserved names through
// direct.h (round_plan.hpp, planted_entry), and the check that they stay as
// put: nothing the table's owner runs may take them for the table's own.

#include "soak/clients/round_plan.hpp"

#include "node/test_node.hpp"

#include <yvo/yvo.h>

#include <string>
#include <vector>

namespace yvo::soak {

// The user "intruder", without a right of its own, logged in on a handle
// of its own; null when it cannot connect.
yvo_handle_t open_intruder(test_node::cluster & nodes, const std::string & cluster_key, int call_timeout_ms);

// Puts the plan's entries; what could not be put.
std::vector<std::string> plant_entries(yvo_handle_t intruder, test_node::cluster & nodes,
                                       const round_plan & plan);

// The entries that no longer hold what was put (a forged marker, which the
// table's next mover may take over, is not read).
std::vector<std::string> check_planted(yvo_handle_t reader, test_node::cluster & nodes,
                                       const round_plan & plan);

} // namespace yvo::soak
