#pragma once

// A table's rows live in buckets named by the table's time to live
// (records/entries/bucket_names.hpp): a change of the time to live leaves
// the rows already stored in buckets of the earlier name, beside those the
// new name makes, and every road that names a bucket (pushes, truncation,
// deduplication, the bulk read's routing, expiry) would meet only one of
// them. The change therefore moves them: every bucket the present time to
// live does not name is moved into the one it names (ttl_move_round.hpp), a
// shard at a time either whole or not at all, and the marker of the move
// (ttl_move_marker.hpp) stands from before the time to live changes until
// every bucket is moved. Running the change again goes on where a fault
// stopped it and moves nothing twice; a table that holds buckets of several
// names for any other reason is made one by the next change, whatever its
// time to live was.
//
// Writes that meet the rows already stored (a truncating push, deduplication
// and upsert, DELETE ... WHERE DUPLICATE, TRIM TABLE) first finish a move
// whose marker they find, or are refused while they cannot. So they do with
// a table no move ever started on whose buckets lie under a name its time
// to live does not give, as a change by an earlier release, which set the
// time to live alone, left them: a handle lists such a table's buckets at
// its first such write, and not again once it found them all named so.
//
// An aggregated table's buckets are what its window computed, not rows to
// push again: they are not moved.

#include "client/requests/outcome.hpp"
#include "records/entries/alias.hpp"

#include <yvo/error.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace yvo::client {

class node_client_base;
class move_claim;

struct ttl_move_result
{
    // Ok once every shard is moved; else the failure that stopped the move
    // (yvo_e_resource_locked for another transaction's holds that lasted
    // the handle's time-out, never yvo_e_conflict).
    yvo_error_t code = yvo_e_ok;
    std::string known;
    // The shards found under an earlier time to live, and those of them not
    // moved (all those the move did not reach once it stopped).
    std::size_t shards = 0;
    std::size_t left = 0;
    // Emptied buckets whose removal failed: the rows are all moved (the
    // next move removes them).
    std::size_t left_empty = 0;

    // Every row lies under the present time to live: the marker may go.
    bool finished() const noexcept { return code == yvo_e_ok; }
    // What stopped the move: `known`, or the code's own text.
    std::string why() const;
};

// What a move that stopped left, for an answer's "but ...": "its rows were
// not moved to the buckets it names (...)" when it found no shard, else "L
// of its S shards still hold rows in buckets named by an earlier time to
// live (...)".
std::string describe_rows_left(const ttl_move_result & move);

// Moves every bucket of the table that its present time to live does not
// name into the one it names; `claim` must be held, and is kept (renewed)
// as the move goes.
ttl_move_result move_earlier_buckets(node_client_base & handle, const alias<> & table, move_claim & claim);

// What a change of the time to live answers once the table's time to live
// is set to `ttl_s` seconds and the move ran: `set` as it is, or, when
// shards are left, a partial failure saying that the time to live is set,
// how many shards still hold rows under an earlier one, and to run the
// statement again.
outcome moved_outcome(const alias<> & table, std::int64_t ttl_s, outcome set, const ttl_move_result & move);

// For a write that meets the rows already stored: when the table's marker
// says a move is unfinished, or no move ever started and some bucket lies
// under a name the table's time to live does not give, finishes the move
// first (another client's move under way is waited for, within the handle's
// time-out). Returns once none is
// (or it is finished), with the table's move generation as it is then;
// otherwise throws api_exception with a code and a message that names the
// unfinished change and says to run it again, nothing of the write sent.
// A write whose own requests meet the stored rows compares that generation
// with the one its table has before it commits: a change that started
// meanwhile moved rows it did not meet (the write then goes again).
std::optional<std::string> finish_unfinished_move(node_client_base & handle, const alias<> & table);

} // namespace yvo::client
