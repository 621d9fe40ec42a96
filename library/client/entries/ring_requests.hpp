#pragma once

// Requests for every node of the ring, run as one grouped run. The walk
// follows the batch's own ring snapshot, the one the run dispatches on, so
// that no node gets requests the run never sends, nor the other way round.
//
// Include from .cpp files only: it brings in the grouped runner.

#include "client/handle/node_client_base.hpp"
#include "client/requests/batch_token.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/grouped_requests.hpp"
#include "client/tables/ring_walk.hpp"
#include "errors/map_error.hpp"
#include "network/client.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <span>

namespace yvo::client {

// How the requests of one node are numbered: by the node's place in the walk
// (one request per node) or by the payload's place in the list.
enum class request_numbering : std::uint8_t
{
    by_node,
    by_payload,
};

// Queues one ring-walk request per payload for every node, in ring order
// from the node of the lowest id, stamped with the batch's identity. An
// empty snapshot or a broken ring is an unstable cluster; a node met twice
// is an internal error.
yvo_error_t queue_on_every_node(batch_token & batch, std::span<const protocol::opaque_payload> payloads,
                                request_numbering numbering);

// Runs the batch with `policy`; a failure is mapped with the local origin,
// and one of the connection origin also empties the cached ring.
template <typename Policy>
yvo_error_t run_on_every_node(node_client_base & handle, batch_token & batch, Policy & policy)
{
    return handle.invalidate_on_error(run_requests_grouped(handle, batch, policy));
}

} // namespace yvo::client
