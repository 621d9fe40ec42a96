#pragma once

#include <yvo/cluster.h>
#include <yvo/error.h>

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

} // namespace yvo::client
