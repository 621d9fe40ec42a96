#pragma once

#include "client/ring_map.hpp"

#include <tbb/scalable_allocator.h>

#include <functional>
#include <set>
#include <shared_mutex>

namespace yvo::client {

using endpoint_set = std::set<chord::endpoint, std::less<chord::endpoint>, tbb::scalable_allocator<chord::endpoint>>;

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
};

// The ring state with the reader-writer lock that guards all of it.
struct node_client_ring_thread_safe : node_client_ring
{
    std::shared_mutex mutex;

    // Replaces or inserts one arc; an invalid arc changes nothing.
    void set_node(const chord::arc & added);

    // Forgets the arc of one node; the endpoints and single_node_id stay.
    void invalidate_node(const yvo::id & node);
};

} // namespace yvo::client
