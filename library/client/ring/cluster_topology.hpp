#pragma once

#include <yvo/cluster.h>
#include <yvo/error.h>

#include "serialization/chord/node_info.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>

namespace yvo::client {

class node_client_base;

// Every node's endpoint, for yvo_cluster_endpoints.
struct endpoint_list
{
    yvo_remote_node_t * endpoints = nullptr;
    std::uint64_t count = 0;
    yvo_error_t error = yvo_e_ok;
};

// Walks the ring again (under its lock) and lists the nodes in ascending id
// order. The array and its texts are one object of the handle's objects
// tracker, under the array's address, named "cluster endpoints". A walk that
// fails gives no array and its code. The handle is not checked here.
endpoint_list cluster_endpoints(node_client_base & handle);

// The owner of `key`, its address text tracked under `location` as
// "remote node URI". The map is walked again first where fetch_map would
// walk it; a walk that fails gives its code. A failed lookup is mapped with
// the local origin. Either leaves the record as it was.
yvo_error_t get_location(node_client_base & handle, const yvo::id & key, yvo_remote_node_t & location);

// The node whose id is exactly `key`, always asked of the ring; chord
// "node not found" when another node owns it (`node` then holds that node).
boost::system::error_code find_node(node_client_base & handle, const yvo::id & key, chord::node_info & node);

// Walks the ring until it closes or `max_wait_ms` has passed, pausing d, 2d,
// 3d... between attempts (d drawn once from 50 to 250 ms). Errors that are
// not of the connection origin end the wait at once; yvo_e_timeout when no
// attempt could be made.
yvo_error_t wait_for_stabilization(node_client_base & handle, std::int64_t max_wait_ms);

} // namespace yvo::client
