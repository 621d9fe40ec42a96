#pragma once

// One round of a move of a table's buckets (ttl_move.hpp): a few shards of
// the plan, read from the nodes that hold their earlier buckets, written
// into the buckets the table's time to live names and emptied there in one
// transaction.
//
// Each earlier bucket of a shard is emptied in the round's transaction
// first, then the bucket the present time to live names is held by an
// emptying of its own (there or not yet); then each is read alone, by a read
// routed by its name (a node answers such a read with that bucket's rows,
// or none), and the present bucket is written again in the same
// transaction: the earlier buckets' rows first, then its own, so that rows
// of one time come back in the order they were pushed (every row of an
// earlier bucket was pushed before the time to live changed, every row of
// the present one after). A node refuses to empty a bucket that another
// transaction holds changes for (a push taken in before the change, or one
// into the present bucket; the round is then rolled back, and run again
// after a pause), and refuses the other clients' changes of it once it
// holds the emptying: what the round reads is what its commit replaces,
// and a write refused meanwhile is sent again.
//
// A transaction either commits (the round's shards are moved) or is rolled
// back (none is): a fault never leaves a shard's rows in both buckets. The
// emptied earlier buckets are removed once the move is over
// (remove_emptied_buckets): reads that began before a round, which the
// nodes answer as of their beginning, read them as they were until then.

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
    // The bytes of the rows read.
    std::uint64_t bytes = 0;
};

move_round_outcome move_round(node_client_base & handle, const alias<> & table, const owned_schema & schema,
                              const moved_columns & columns, std::span<const shard_to_move> shards);

// Removes the earlier buckets of `shards`, emptied by the rounds that moved
// them: how many of them may still stand (their removal failed; the next
// move removes them).
std::size_t remove_emptied_buckets(node_client_base & handle, const alias<> & table,
                                   std::span<const shard_to_move> shards);

} // namespace yvo::client
