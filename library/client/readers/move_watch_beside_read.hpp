#pragma once

// A read that listed a table's shards reads the table's move watch once its
// first answers are in (read_beside_moves.hpp). That reading needs no
// exchange of its own: the generation's entry is asked in the same batch as
// the rows, behind a rows request in the group of the entry's owner. A node
// carries out the requests of a list in their order, as the definition
// asked beside the rows relies on too (definition_beside_read.hpp), so the
// owner reads the entry once it answered the stamped read, after the read's
// first answer. A batch whose owner's group holds no rows request leaves it
// out, and the watch is then read after the batch as before.

#include "client/requests/batch_token.hpp"
#include "records/entries/alias.hpp"
#include "serialization/chord/carrier.hpp"

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

namespace yvo::client {

// The position field of the generation's request: no column's or node's,
// nor the definition's.
inline constexpr std::uint64_t move_watch_request_id = std::numeric_limits<std::uint32_t>::max() - 1;

class move_watch_beside_read
{
  public:
    // Forgets an earlier batch's request and reading: the next batch that
    // can take the request for `table`'s watch carries it.
    void watch(const yvo::alias<> & table);
    // Forgets them, and no batch carries a request.
    void forget();
    // No later batch carries a request; a reading made stays.
    void stop_asking();
    // Puts the request into `token`'s groups, already filled by owner,
    // once a watch: only into an owner's group that holds a request of the
    // rows.
    void queue(batch_token & token);
    // Whether a watch is asked for that no batch carried yet.
    bool waiting() const;
    // The same request into `token`, a batch sent once the read's rows were
    // answered, into its owner's group whatever that holds.
    void queue_after_answers(batch_token & token);
    // For a batch's reply policy, on a network thread: whether `reply`
    // answers the generation's request, whose reading it then keeps.
    bool take(const chord::chord_carrier_reply & reply);
    // The generation's bytes the batch read (none: no move ever started);
    // nothing when no batch carried the request or the node refused it.
    std::optional<std::optional<std::string>> generation() const;

  private:
    // Puts the request into `token`'s group of its owner, with
    // `behind_rows` only when that group holds a request of the rows.
    void queue_where(batch_token & token, bool behind_rows);

    mutable std::mutex mutex_;
    std::optional<yvo::alias<>> entry_;
    bool queued_ = false;
    std::optional<std::optional<std::string>> read_;
};

} // namespace yvo::client
