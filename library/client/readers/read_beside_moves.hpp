#pragma once

// A read of tables whose time to live another client may change meanwhile.
// The change moves a table's rows, shard by shard, from the buckets of the
// earlier time to live to those of the present one (client/tables/
// ttl_move.hpp). The nodes answer every request of a stamped read as of its
// first answer, so that each shard is read either before its move or after
// it; but a reader that lists which node holds each shard first, and asks
// those nodes (the bulk reader), would ask a node that no longer holds the
// shard when a move ran between its listing and its first answer, and miss
// the shard's rows. Such a read reads the tables' move watch before it
// lists anything and once its first answers are in: when a move ran or
// started meanwhile, what it read is dropped and it reads again once the
// move let go, within the handle's time-out; past it, it fails as a
// conflict naming the change.

#include "errors/api_exception.hpp"
#include "records/entries/alias.hpp"

#include <yvo/error.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace yvo::client {

class node_client_base;

// The conflict's message for a read of `table` that a move of its rows met
// at each attempt within the handle's time-out.
std::string moved_during_read_message(std::string_view table);

// Thrown when the reads met a move at every attempt.
class moved_during_read : public api_exception
{
  public:
    explicit moved_during_read(std::string_view table)
        : api_exception{yvo_e_conflict, log::level::error, "{}", moved_during_read_message(table)}
    {
    }
};

// The generation of the moves of the `t`th table that a read's batch
// asked beside its rows once a node answered them (move_watch_beside_read.hpp):
// nothing when it asked none.
using generation_read_beside = std::function<std::optional<std::optional<std::string>>(std::size_t t)>;

// Runs `read`, which hands out nothing yet, until no move of one of
// `tables` met it; a failed read is not run again. The watch after it is
// the one `beside` gives where that stands for one read then. Throws
// `moved_during_read` when a move met every attempt within the handle's
// time-out.
yvo_error_t read_beside_moves(node_client_base & handle, std::span<const alias<>> tables,
                              const std::function<yvo_error_t()> & read,
                              const generation_read_beside & beside = {});

// Runs `read`, a stamped read made afresh each time, again while the nodes
// refuse it as a conflict (a state it needs is gone, as after the buckets a
// move emptied were removed), a few times within the handle's time-out and
// once no move of `table` is under way: the last answer, or
// `moved_during_read` when a move of the table met the attempts.
yvo_error_t read_again_after_conflicts(node_client_base & handle, const alias<> & table,
                                       const std::function<yvo_error_t()> & read);

} // namespace yvo::client
