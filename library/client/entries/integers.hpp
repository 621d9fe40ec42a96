#pragma once

// Integer entries: one signed 64-bit value per alias, on the node that owns
// the alias. Whether the entry exists, has the right type or may be replaced
// is the node's to say; its status comes back mapped (remote origin). A write
// whose request may have reached the node while its answer was lost, late or
// unreadable may have been made (send_single_write).

#include "client/requests/outcome.hpp"
#include "records/entries/alias.hpp"
#include "time/timespec.hpp"

#include <yvo/error.h>

#include <cstdint>

namespace yvo::client {

class node_client_base;

// Writes `result` only on success. Served by a replica first when the handle
// balances reads.
yvo_error_t int64_get(node_client_base & client, const alias<const char *> & entry, std::int64_t & result);
// Refused by the node when the alias exists.
outcome int64_put(node_client_base & client, const alias<const char *> & entry, std::int64_t value,
                  const yvo::timespec & expiry);
// yvo_e_ok_created when the node made the entry.
outcome int64_update(node_client_base & client, const alias<const char *> & entry, std::int64_t value,
                     const yvo::timespec & expiry);
// Keeps the entry's expiry; writes the new value through `result` (may be
// null) on success.
outcome int64_add(node_client_base & client, const alias<const char *> & entry, std::int64_t addend,
                  std::int64_t * result);

} // namespace yvo::client
