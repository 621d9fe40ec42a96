#pragma once

// What the raw-table operations share: handing sets of chunks and key lists
// to the caller through the handle's objects tracker, and the persistence
// statuses that mean "no data here".

#include "client/requests/batch_policies.hpp"
#include "serialization/protocol/ts/raw_table.hpp"
#include "util/buffer.hpp"

#include <yvo/raw_table.h>

#include <cstdint>
#include <vector>

namespace yvo::client {

class node_client_base;

using raw_batches = std::vector<yvo::buffer>;

namespace detail {

// True when at least one buffer holds a byte.
bool has_data(const raw_batches & batches) noexcept;

// The flat interface numbers key types as the nodes do.
constexpr std::uint32_t map_raw_table_key_type(persistence::raw_table_key_type type) noexcept
{
    return static_cast<std::uint32_t>(type);
}

// Hands `batches` to the caller as one chunk per buffer ({null, 0} for an
// empty one), the array and the buffers tracked together under the array's
// address. An empty set gives {null, 0} and tracks nothing. The outputs are
// written only once tracking succeeded: after a failure (std::bad_alloc) they
// are {null, 0} and nothing was kept.
void publish_batches(node_client_base & handle, raw_batches batches,
                     yvo_raw_table_serialized_chunk_t ** chunks, std::uint64_t * count);

// The same for a key listing: the records point into the keys' buffers.
void publish_keys(node_client_base & handle, persistence::raw_table_key_list keys,
                  yvo_raw_table_key_t ** records, std::uint64_t * count);

} // namespace detail
} // namespace yvo::client
