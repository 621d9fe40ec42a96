#pragma once

// One round of a move of a table's buckets (ttl_move.hpp): a few shards of
// the plan, read from the nodes that hold their earlier buckets, written
// into the buckets the table's time to live names and emptied there in one
// transaction, then removed.
//
// For each shard and each node Y that holds some of its earlier buckets, Y
// is asked for its rows of the shard (a node answers the rows of every
// bucket of the table it holds in the range). When Y does not hold the
// shard's target bucket, those rows are the earlier buckets' alone: they are
// added to the target, and every earlier bucket is emptied, in one
// transaction. When Y holds the target too, they are the target's rows as
// well: they are written back over the whole shard by a truncating push into
// the target, and the earlier buckets emptied. Whether Y holds the target is
// asked right after the read, in the same batch to Y: a target that a push
// made between the listing and the read is then seen. A shard written back is
// read again once the transaction's writes are held, and the transaction
// goes only when Y still holds the rows it read: a push into the target
// meanwhile would otherwise be lost to the truncation. A push that reaches
// the target between that second read and the commit is the one window left.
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
    // The first failure; yvo_e_conflict when a shard written back changed
    // before the commit (the round was rolled back: run it again).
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
