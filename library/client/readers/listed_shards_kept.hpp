#pragma once

// A read that lists a table's shards, then asks them one pass or window at a
// time, may meet DROP TABLE (or a DELETE) between two of them: the drop
// erases every bucket before it removes the table, so the shards asked
// after it come back without rows while the table still stands. Handed out,
// that would be a part of the table taken for the whole. A shard the
// listing found, read whole and answered without rows, is listed again: one
// still listed is merely empty; one gone lost its rows during the read, and
// the read is refused as a conflict.

#include "client/requests/transaction_token.hpp"
#include "time/interval.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace yvo::client {

class node_client_base;

// The start of the shard `piece` covers whole; nothing for a part of one.
std::optional<std::int64_t> whole_shard_start(const time::interval & piece, std::int64_t shard_size);

// Throws `definition_changed` when a shard of `without_rows` (starts the
// listing found, read whole, answered without rows) is no longer listed,
// and an api_exception when listing again fails.
void expect_listed_shards_kept(node_client_base & handle, const transaction_token & token,
                               const std::string & table, std::span<const std::int64_t> without_rows);

} // namespace yvo::client
