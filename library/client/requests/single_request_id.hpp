#pragma once

// The id a single request travels with. A node sends a carrier request's id
// back in its answer, and the sender checks it there: with an id of its
// own, an answer to an earlier request (late, or replayed by anyone on the
// path of a plain connection) is never taken for this one's, which the
// node may have carried out meanwhile. The ids of one process never repeat
// and are never 0, the id a single request carried before. Each process
// starts them from a random number, so that the answers recorded from an
// earlier run of a program (whose requests went in the same order) carry
// other ids than the next run's requests.

#include <cstdint>

namespace yvo::client {

std::uint64_t next_single_request_id() noexcept;

} // namespace yvo::client
