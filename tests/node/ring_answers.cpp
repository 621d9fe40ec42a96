#include "node/ring_answers.hpp"

#include "network/protocol_error.hpp"

namespace yvo::test_node {

chord::arc ring::arc_of(std::size_t index) const
{
    const std::size_t count = nodes.size();
    return chord::arc{nodes[(index + count - 1) % count], nodes[index], nodes[(index + 1) % count]};
}

const chord::node_info & ring::successor_of(const yvo::id & id) const
{
    for (const auto & node : nodes) {
        if (!(node.reference < id)) return node;
    }
    return nodes.front();
}

chord::chord_message answer(const ring & shared_ring, std::size_t index, const chord::chord_message & request)
{
    if (std::holds_alternative<chord::chord_request_ping>(request)) return shared_ring.arc_of(index);
    // A successor lookup is answered with the owner's whole arc, which the
    // client stores in its ring view.
    if (const auto * lookup = std::get_if<chord::chord_request_get_successor_of>(&request)) {
        const auto & owner = shared_ring.successor_of(lookup->id);
        for (std::size_t i = 0; i < shared_ring.nodes.size(); ++i) {
            if (shared_ring.nodes[i].reference == owner.reference) return shared_ring.arc_of(i);
        }
    }
    protocol::result refused;
    refused.error = make_error_code(protocol::error::not_implemented);
    return refused;
}

} // namespace yvo::test_node
