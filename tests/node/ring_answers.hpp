#pragma once

#include "serialization/chord/chord_message.hpp"

#include <cstddef>
#include <vector>

namespace yvo::test_node {

// The ring as the nodes share it: nodes in id order.
struct ring
{
    std::vector<chord::node_info> nodes;

    chord::arc arc_of(std::size_t index) const;
    // The node that owns `id`: the first whose id is not below it, wrapping.
    const chord::node_info & successor_of(const yvo::id & id) const;
};

// The reply node `index` gives to `request`. Requests the node does not
// serve are answered with a result holding protocol "not implemented", the
// plain answer where the cluster's own behaviour is not specified.
chord::chord_message answer(const ring & shared_ring, std::size_t index, const chord::chord_message & request);

} // namespace yvo::test_node
