#pragma once

// A table made with its tags (CREATE TABLE ... WITH TAGS): the table and the
// tags in one transaction, and, when the creation or the transaction's
// precommit ended without telling what the node did, the judgement by the
// state asked for, in one pass: the caller words the outcome it gets.
//
// - done: the table stands as asked and carries its tags, made once (also
//   when an unknown end left it so, and the tags it lacked were attached
//   then in a transaction of their own).
// - not done: nothing was made; a table that is not there, or not as asked,
//   after an unknown end keeps the creation's note.
// - may have been done: a creation that found a table of its definition it
//   cannot tell from one that stood before (its tags are left unattached),
//   be it found by the creation sent again or read once the creation's
//   answers were lost; another client's definition (its tags are not
//   attached there); a commit a node has not confirmed.
// - done in part: the table was made without some of its tags, which are
//   named, or cannot be read.

#include "client/requests/outcome.hpp"
#include "records/entries/alias.hpp"
#include "serialization/kernel/column_description.hpp"

#include <chrono>
#include <cstdint>
#include <vector>

namespace yvo::client {

class node_client_base;

outcome ts_create_tagged(node_client_base & handle, const yvo::alias<> & table,
                         std::chrono::milliseconds shard_size, std::chrono::seconds ttl,
                         const std::vector<kernel::column_description> & columns, bool timestamp_first,
                         bool if_not_exists, std::uint64_t flags, const std::vector<yvo::alias<>> & tags);

} // namespace yvo::client
