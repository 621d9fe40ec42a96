#pragma once

// The ids that carrier requests travel with. A node sends a request's id
// back in its answer, and the sender takes an answer only under the id it
// sent (request_stamp.hpp): an answer to an earlier request (late, or
// replayed by anyone on the path of a plain connection) is never taken for
// another's, which the node may have carried out meanwhile.
//
// The ids of one process never repeat and are never 0. Each process starts
// them from a random number, so that the answers recorded from an earlier
// run of a program (whose requests went in the same order) carry other ids
// than the next run's requests; a child that fork() makes once the parent
// has drawn its first ids starts again from a random number of its own, as
// the parent and every other child go on from where they stand.

#include <cstdint>

namespace yvo::network {

// The first of `count` consecutive ids that no other request of the process
// carries.
std::uint64_t take_request_ids(std::uint64_t count) noexcept;

} // namespace yvo::network
