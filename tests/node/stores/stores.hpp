#pragma once

// Every store of the test cluster, one per kind of data. What the ring
// shares is kept once; what each node keeps for itself is kept per node,
// by node index. A new kind of data gets its store here.

#include "node/stores/admin_store.hpp"
#include "node/stores/backup_store.hpp"
#include "node/stores/decided_transactions.hpp"
#include "node/stores/entry_store.hpp"
#include "node/stores/maintenance_store.hpp"
#include "node/stores/push_store.hpp"
#include "node/stores/raw_table_store.hpp"
#include "node/stores/read_snapshots.hpp"
#include "node/stores/ring_store.hpp"
#include "node/stores/select_store.hpp"
#include "node/stores/table_store.hpp"
#include "node/stores/writer_first_lock.hpp"

#include <atomic>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace yvo::test_node {

struct stores
{
    explicit stores(std::size_t nodes)
        : entries(nodes), raw_tables(nodes), pushes(nodes), admin(nodes), backups(nodes)
    {
    }

    // Members, arcs, system values, configuration, stamp clock.
    ring shared_ring;
    // Time-series tables and their schemas (any node answers for any table).
    table_store tables;
    // Single entries and transaction records, per node.
    std::deque<entry_store> entries;
    // Raw table chunks and iteration cursors, per node.
    std::deque<raw_table_store> raw_tables;
    // Rows of batch pushes, per node (the owner of each shard entry).
    std::deque<push_store> pushes;
    // Control messages received, progress figures, users, per node.
    std::deque<admin_store> admin;
    // The backup each node runs to a folder of its machine, per node.
    std::deque<backup_store> backups;
    // The users of the nodes' own configuration (a test's add_user, the
    // users file of yvo-test-node), by name: what they may do once logged in.
    std::map<std::string, admin_store::user> configured_users;
    // The counters that trim and repair requests are answered with.
    maintenance_store maintenance;
    // The select requests each node received.
    select_store selects;
    // The transactions committed, and what the stamped reads have seen of them.
    read_snapshots snapshots;
    // The transactions a commit reached on some node.
    decided_transactions decided;
    // Held by a commit from taking its number until it is written on every
    // node. Commits run beside the nodes' other answers, reads included (a
    // stamped read that began before a commit is visible reads the states
    // the nodes kept), but one after another, so that each entry's kept
    // states follow the order of the commits' numbers.
    std::mutex commit_order;
    // Held shared by what writes rows under a table's definition (a push
    // from its check against the table to its write, a commit writing the
    // rows it held), alone by the creation of a table, which forgets the
    // rows an earlier table of its name left behind: a push checked against
    // a table about to be dropped then never writes into the one made after
    // it under the name.
    writer_first_lock table_lifetimes;
    // Whether the stores keep the requests they were sent (selects, range,
    // aggregation and maintenance requests), for tests that check what the
    // client asked. Off with the request log (`cluster::keep_request_log`):
    // a node that runs for days then keeps nothing that grows while no row
    // is added.
    std::atomic<bool> keeps_requests = true;
};

} // namespace yvo::test_node
