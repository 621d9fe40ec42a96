#pragma once

#include "client/requests/node_client_requests.hpp"
#include "client/ring/node_client_ring.hpp"

#include <yvo/error.h>

#include <atomic>
#include <cstdint>
#include <utility>

namespace yvo::client {

// The flat code of an error a node reported.
yvo_error_t map_error_remote(const boost::system::error_code & error) noexcept;

// The node of the first cached arc (smallest id), read under the ring's
// shared lock; yvo_e_internal_local when the cache holds no arc.
std::pair<yvo_error_t, chord::node_info> first_cached_node(node_client_ring_thread_safe & ring);

// Asks the first cached node one typed question and stores the answer in a
// setting that other threads read. The error is mapped with the remote
// origin; the setting keeps its value on failure.
template <typename Value, typename Setting>
yvo_error_t refresh_setting(node_client_requests & requests, node_client_ring_thread_safe & ring,
                            boost::system::error_code (node_client_requests::*query)(const chord::node_info &,
                                                                                     Value &),
                            std::atomic<Setting> & setting)
{
    const auto [found, node] = first_cached_node(ring);
    if (found != yvo_e_ok) return found;
    Value value{};
    const auto error = (requests.*query)(node, value);
    if (!error) setting.store(static_cast<Setting>(value), std::memory_order_relaxed);
    return map_error_remote(error);
}

// The sum of the asynchronous pipeline queue lengths of every node of `map`;
// on the first failure, that node's mapped error with the sum so far.
yvo_error_t sum_async_queue_lengths(node_client_requests & requests, const chord::map & map,
                                    std::uint64_t & length);

// A fresh stamp from `node`. Node-down errors forget the node's arc.
std::pair<yvo_error_t, yvo::uuid> generate_timestamp(node_client_requests & requests,
                                                     node_client_ring_thread_safe & ring,
                                                     const chord::node_info & node);

} // namespace yvo::client
