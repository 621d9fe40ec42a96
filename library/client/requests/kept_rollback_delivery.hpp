#pragma once

// Sends the handle's kept rollbacks (rollback_ledger.hpp) once more. The
// flat interface calls it at the start of every call of a handle, so that a
// rollback some node missed reaches it before the next call reads or
// changes what it holds; with nothing kept it costs one load.

namespace yvo::client {

class node_client_base;

// Each kept rollback due now goes to the nodes that have not confirmed it,
// once; a node that answers (a confirmation, or a refusal: it holds nothing
// of the transaction open) is done with, one still unreachable or silent
// keeps its part for a later call. Never throws.
void deliver_kept_rollbacks(node_client_base & handle) noexcept;

} // namespace yvo::client
