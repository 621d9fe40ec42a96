#pragma once

// The round-trip baseline of the benchmarks that talk to the loopback
// cluster: one ping of each node of the handle's ring, in turn.

#include "node/connected_handle.hpp"

#include <cstddef>
#include <vector>

namespace yvo::bench {

class ring_pings
{
  public:
    explicit ring_pings(test_node::connected_handle & client) : client_{client}
    {
        for (const auto & arc : client.ring().arcs)
            nodes_.push_back(arc.center);
    }

    std::size_t nodes() const noexcept { return nodes_.size(); }

    // The number of nodes that answered.
    std::size_t operator()() const
    {
        std::size_t answered = 0;
        for (const auto & node : nodes_) {
            chord::chord_message reply;
            if (!client_->send_request(node, chord::chord_message{chord::chord_request_ping{}}, reply).error)
                ++answered;
        }
        return answered;
    }

  private:
    test_node::connected_handle & client_;
    std::vector<chord::node_info> nodes_;
};

} // namespace yvo::bench
