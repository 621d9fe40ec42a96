#pragma once

// One round of a move of a table's buckets (ttl_move.hpp): a few shards of
// the plan, read from the nodes that hold their earlier buckets, written
// into the buckets the table's time to live names and emptied there in one
// transaction, then removed.
//
// Each earlier bucket of a shard is emptied in the round's transaction
// first, then read alone, by a read routed by its name (a node answers such
// a read with that bucket's rows), and its rows are added to the bucket the
// table's time to live names in the same transaction: the target's own
// rows, those other clients push into it meanwhile included, are never
// rewritten, and no push names an earlier bucket once the time to live
// changed. A node refuses to empty a bucket that another transaction holds
// changes for (a push taken in before the change, which would bring its
// rows in after they were moved; the round is then rolled back, and run
// again after a pause), and refuses the other transactions' changes of it
// once it holds the emptying: what the round reads is what its commit
// empties.
//
// A transaction either commits (the round's shards are moved) or is rolled
// back (none is): a fault never leaves a shard's rows in both buckets. The
// emptied earlier buckets are then removed; a removal whose answer is lost
// leaves an empty bucket, which the next move removes.

#include "client/readers/owned_schema.hpp"
#include "client/tables/ttl_move_plan.hpp"
#include "client/tables/ttl_move_rows.hpp"
#include "records/entries/alias.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <span>
#include <string>

namespace yvo::client {

class node_client_base;

struct move_round_outcome
{
    // The first failure; yvo_e_conflict when a node held an earlier bucket
    // for another transaction (the round was rolled back: run it again).
    yvo_error_t code = yvo_e_ok;
    // What the failure says, beyond its code.
    std::string known;
    // The transaction's commit was sent and not confirmed: its changes stand
    // or come to stand (the shards are not counted as moved).
    bool decided = false;
    // Earlier buckets emptied and left standing (their removal failed).
    std::size_t left_empty = 0;
    // The bytes of the rows read.
    std::uint64_t bytes = 0;
};

move_round_outcome move_round(node_client_base & handle, const alias<> & table, const owned_schema & schema,
                              const moved_columns & columns, std::span<const shard_to_move> shards);

} // namespace yvo::client
