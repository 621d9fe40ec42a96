#pragma once

#include "client/ring/endpoint_set.hpp"
#include "client/ring/ring_map.hpp"
#include "serialization/chord/carrier_type.hpp"

#include <yvo/error.h>

#include <boost/system/error_code.hpp>

#include <tbb/scalable_allocator.h>

#include <functional>
#include <set>
#include <shared_mutex>
#include <utility>

namespace yvo::client {

class node_client_requests;

// The ring state of one handle. Not synchronised: its users hold the mutex of
// node_client_ring_thread_safe.
struct node_client_ring
{
    // The only node when the cluster was found to be one node without peers;
    // zero otherwise.
    yvo::id single_node_id;
    chord::map map;
    // The endpoints given at connection plus every node endpoint learnt since.
    endpoint_set endpoints;
    // Every remote call of the ring goes through the handle's sender; null
    // until the handle wires it, and then every remote call fails.
    node_client_requests * requests = nullptr;

    // The operations below expect the caller to hold the ring's mutex
    // exclusively; they may send requests while it is held.

    // The owner of `key`: from the cache unless `force`, the lone node in
    // single-node mode, else asked of the known endpoints in order, those
    // that last left a look-up unanswered past the time-out after the others.
    boost::system::error_code find_successor(const yvo::id & key, chord::carrier_type type,
                                             chord::node_info & node, bool force);
    // The node before the owner of `key`, from the cache only.
    boost::system::error_code find_predecessor(const yvo::id & key, chord::carrier_type type,
                                               chord::node_info & node, bool force);
    // Replaces `node` by the owner of its id plus one, asked of the nodes.
    yvo_error_t move_to_successor(chord::node_info & node);
    // Walks the whole ring, one request per node plus one.
    yvo_error_t traverse_ring();
    // A copy of the map, walking the ring first unless it is complete,
    // holds every node a walk has found before, and `force` is not set.
    std::pair<yvo_error_t, chord::map> fetch_map(bool force);
    // A forced walk, without the copy.
    yvo_error_t fetch_map_remote();
    // Learns the ring behind `seeds`.
    yvo_error_t connect(const endpoint_set & seeds);
    // Stores the arc of the first endpoint that answers.
    yvo_error_t connect_to_any_endpoint();
    // With exactly one endpoint: the id of a node alone without peers, zero
    // otherwise.
    std::pair<yvo_error_t, yvo::id> is_remote_cluster_single_node();

  private:
    boost::system::error_code find_successor_remote(const yvo::id & key, chord::node_info & node);
    yvo_error_t walk_ring();
    // Whether a node some walk found is not in the map.
    bool lacks_a_node_found_before() const;

    // Every node a walk of the ring has found since the handle connected. A
    // map walked while a node was away is complete without it, and nothing
    // tells the handle when the node is back: a request routed to one shard
    // learns it from a "wrong peer" answer, but a request sent to every node
    // (a listing, a read of a whole table) would leave the node's rows out
    // and report success. Such a map is walked again until the node is found.
    std::set<yvo::id> nodes_found_;
    // The endpoints whose last look-up met the time-out (a node frozen with
    // its port open: the system takes the connection, nothing answers).
    // Asked in set order, such a node would cost a whole time-out at every
    // step of a walk of the ring; it is asked last instead, until it answers
    // again. A node that refuses connections costs nothing and keeps its place.
    endpoint_set late_endpoints_;
};

// The ring state with the reader-writer lock that guards all of it.
struct node_client_ring_thread_safe : node_client_ring
{
    std::shared_mutex mutex;

    // Replaces or inserts one arc; an invalid arc changes nothing.
    void set_node(const chord::arc & added);

    // Forgets the arc of one node; the endpoints and single_node_id stay.
    // Takes the mutex: callers that hold it use map.erase_node instead.
    void invalidate_node(const yvo::id & node);
};

} // namespace yvo::client
