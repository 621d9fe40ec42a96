#pragma once

// What each message of a purge (the stop of migration and replication, the
// purge, the restart) did on each node of the ring, and the one answer a
// purge gives: a success when every node purged, the first node's own code
// when no node may have purged (every node refused it or was not reached),
// and otherwise a partial failure whose text says which nodes purged, which
// kept their entries and which may have purged. A stop that failed purged
// nothing, but may leave nodes stopped: the answer names them.

#include "client/requests/outcome.hpp"
#include "client/ring/ring_map.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::client {

class node_client_base;

enum class node_purge_kind : std::uint8_t
{
    // The node carried the message out.
    done,
    // The node answered its request with a failing status of its own.
    refused,
    // The request never left the client, or the connection was refused.
    not_reached,
    // The request may have reached the node, whose answer was lost.
    lost,
    // The node answered in a form the client cannot read.
    unreadable,
    // Sent, then abandoned when the request to a later node could not be
    // made or sent: the node may have received it.
    abandoned,
};

struct node_purge
{
    // "127.0.0.1:2836".
    std::string node;
    node_purge_kind kind = node_purge_kind::done;
    yvo_error_t code = yvo_e_ok;
};

// Sends the purge message to every node of `ring`, each waited for with
// `timeout_ms`, and tells what each node did, in list order.
std::vector<node_purge> purge_every_node(node_client_base & handle, const chord::map & ring,
                                         std::int64_t timeout_ms);
// The same with the stop (`stop`) or the restart of migration and
// replication.
std::vector<node_purge> update_ranges_on_every_node(node_client_base & handle, const chord::map & ring,
                                                    bool stop, std::int64_t timeout_ms);

// The code of the first node in list order that did not carry its message
// out; 0 when every node did.
yvo_error_t first_failure(const std::vector<node_purge> & nodes) noexcept;

// The purge's answer from what each node did and what each did with the
// restart of migration and replication that followed, in list order: a
// node that did not restart is named, as it may be left stopped.
outcome judge_purge(const std::vector<node_purge> & nodes, const std::vector<node_purge> & restart);

// The answer of a purge whose stop failed, from what each node did with the
// stop and with the restart that followed, in list order: a plain failure
// (the first failed stop's code) when every node is sure to run migration
// and replication, else a partial failure naming the nodes left stopped
// (the stop carried out, the restart not) and those that may be (a stop or
// a restart whose answer was lost: a stop on its way may come after the
// restart).
outcome judge_failed_stop(const std::vector<node_purge> & stopped, const std::vector<node_purge> & restarted);

} // namespace yvo::client
