#pragma once

// The ring's own answers: the chord messages (ping, successor lookup,
// timestamp, configuration) and what the ring says to a carried request
// before any store looks at it.

#include "node/faults.hpp"
#include "node/stores/ring_store.hpp"
#include "serialization/chord/chord_message.hpp"

#include <cstddef>
#include <optional>

namespace yvo::test_node {

// The next stamp of the ring's clock, issued by node `index`.
yvo::uuid next_stamp(ring & shared_ring, std::size_t index);

// The reply node `index` gives to a chord message that carries no request.
// Messages the node does not serve are answered with a result holding
// protocol "not implemented", the plain answer where the cluster's own
// behaviour is not specified. Takes the next stamp when asked for one.
chord::chord_message answer_chord(ring & shared_ring, const fault_switches & faults, std::size_t index,
                                  const chord::chord_message & request);

// "ring unstable" while that switch is on, the next node's arc while the
// node's wrong-node switch lasts (counting it), and the owner's arc when node
// `index` does not own the request's target; nothing when the node serves
// the request itself.
std::optional<chord::chord_message> check_ownership(const ring & shared_ring, fault_switches & faults,
                                                    std::size_t index,
                                                    const chord::chord_carrier_request & request);

} // namespace yvo::test_node
