#pragma once

// The entries another user of the secured cluster puts under the round's
// table's reserved names through direct.h (round_plan.hpp, planted_entry),
// and the check that they stay as put: nothing the table's owner runs may
// take them for the table's own. A user without a right is refused each of
// them, storing nothing, as the nodes keep their direct calls to those who
// administer the cluster; one who holds SYSTEM, and no right on the table,
// then puts them.

#include "soak/clients/round_plan.hpp"

#include "node/test_node.hpp"

#include <yvo/yvo.h>

#include <string>
#include <vector>

namespace yvo::soak {

// The users who put the entries, each logged in on a handle of its own.
struct planting_users
{
    // "intruder", without a right of its own.
    yvo_handle_t without_rights = nullptr;
    // "administrator", with SYSTEM and no right on the table.
    yvo_handle_t administering = nullptr;
};

// Null handles when either cannot connect.
planting_users open_planting_users(test_node::cluster & nodes, const std::string & cluster_key,
                                   int call_timeout_ms);

// Puts the plan's entries, each tried first by the user without rights;
// what was put or refused otherwise.
std::vector<std::string> plant_entries(const planting_users & users, test_node::cluster & nodes,
                                       const round_plan & plan);

// The entries that no longer hold what was put (a forged marker, which the
// table's next mover may take over, is not read).
std::vector<std::string> check_planted(yvo_handle_t reader, test_node::cluster & nodes,
                                       const round_plan & plan);

} // namespace yvo::soak
