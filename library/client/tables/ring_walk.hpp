#pragma once

#include "client/ring/node_info_text.hpp"
#include "client/ring/ring_map.hpp"
#include "log/emit.hpp"

#include <yvo/error.h>

#include <boost/asio/buffer.hpp>

#include <cstdint>
#include <string>

namespace yvo::client {

// The name and its terminating zero, as table requests carry it; no bytes for
// an empty name.
inline boost::asio::const_buffer name_bytes(const std::string & name) noexcept
{
    if (name.empty()) return {};
    return {name.data(), name.size() + 1};
}

// Visits every node of the map once, in ring order from the node of the
// lowest id, with its position (0, 1, ...). `visit` returns 0 to go on or a
// code that ends the walk. An empty map, or a node whose follower cannot be
// found, is an unstable cluster (logged).
template <typename Visit> yvo_error_t walk_ring(const chord::map & map, Visit && visit)
{
    if (map.arcs.empty()) {
        log::emit(log::level::error, "could not determine any node in cluster, ring size: {}",
                  std::uint64_t{0});
        return yvo_e_unstable_cluster;
    }
    const chord::node_info start = map.arcs.front().center;
    chord::node_info current = start;
    for (std::uint64_t position = 0;; ++position) {
        if (const yvo_error_t error = visit(current, position)) return error;
        chord::node_info follower = current;
        if (!map.next_node(follower)) {
            log::emit(log::level::error, "could not determine the follower in cluster after the node {}",
                      current);
            return yvo_e_unstable_cluster;
        }
        if (follower.reference == start.reference) return yvo_e_ok;
        current = follower;
    }
}

} // namespace yvo::client
