#pragma once

// The lock the nodes' answers share: the answers that touch only their own
// node's stores and the cluster stores that lock themselves run side by
// side (shared), while what changes several nodes at once or the ring (a
// table's definition, a test's change of stores or fault switches)
// runs alone (exclusive), before the answers that come after it.

#include "node/stores/writer_first_lock.hpp"

namespace yvo::test_node {

using cluster_lock = writer_first_lock;

} // namespace yvo::test_node
