#pragma once

#include "client/ring/ring_map.hpp"
#include "records/entries/id.hpp"
#include "serialization/uuid.hpp"

#include <yvo/error.h>

#include <cstdint>

namespace yvo::client {

class node_client_base;

// Which ring a token copies: the cached map when it closes a ring (else the
// ring is walked again), or always a fresh walk.
enum class ring_mapping : std::uint8_t
{
    cached = 0,
    fresh = 1,
};

// Whether the owner of the token's id is asked for a transaction identity.
enum class uuid_generation : std::uint8_t
{
    none = 0,
    generate = 1,
};

// The routing context of one grouped or transactional run: a copy of the
// ring taken once, the node of its first arc, and the transaction identity.
struct transaction_token
{
    chord::map ring;
    chord::node_info node;
    yvo::uuid uuid;

    // Copies the handle's ring, checks that `id` has an owner on it, and with
    // `generate` asks that owner for an identity.
    yvo_error_t initialize(node_client_base & handle, const yvo::id & id, ring_mapping mapping,
                           uuid_generation generation);
};

} // namespace yvo::client
