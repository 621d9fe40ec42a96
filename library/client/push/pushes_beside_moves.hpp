#pragma once

// A push beside another client's change of a table's time to live. The
// change renames the table's buckets: a push whose copy of the table is
// older names the buckets of the earlier time to live, and the nodes refuse
// it (a transactional push whole, a fast one shard by shard, the others
// stored). A shard whose present bucket a move holds (ttl_move_round.hpp)
// is refused as a conflict while the move writes it. Such a push is made
// again with the table as it is now: a transactional one whole, a fast one
// for the rows of the shards refused alone, so that every row is kept once;
// when it still meets a change after a few attempts, it is refused saying
// so, what stands and that it may be sent again.

#include "client/push/messages_sender.hpp"
#include "client/push/push_table_info.hpp"

#include <yvo/batch_push.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace yvo::client {

class node_client_base;

// How often a push is made when changes of its tables' time to live meet it.
inline constexpr int pushes_beside_moves = 4;

// The tables among `tables` (their positions) whose shard size or time to
// live is no longer what `infos` (the push's copy of each) says, as the
// cluster holds them now (the handle's copies are refreshed). A table whose
// caller-given schema names a time to live of its own is not read: its
// buckets are the caller's.
std::vector<std::size_t> tables_renamed_since(node_client_base & handle,
                                              std::span<const yvo_exp_batch_push_table_t> tables,
                                              std::span<const std::optional<push_table_info>> infos,
                                              const yvo_exp_batch_push_table_schema_t * caller_schemas);

// Whether a failure of a push is one a change of a table's time to live
// meets: a bucket's name refused, or a conflict.
inline bool met_by_renaming(yvo_error_t code) noexcept
{
    return code == yvo_e_invalid_argument || code == yvo_e_conflict;
}

// The rows of the refused shards of `tables` as tables of their own (views
// of the same arrays, one a run of shards), with the positions of the
// tables they come from.
class refused_rows
{
  public:
    refused_rows(std::span<const yvo_exp_batch_push_table_t> tables, std::vector<refused_shard> refused);

    std::span<const yvo_exp_batch_push_table_t> tables() const noexcept { return tables_; }
    // The position in the push of each of tables().
    std::span<const std::size_t> origins() const noexcept { return origins_; }
    std::size_t shards() const noexcept { return shards_; }
    std::size_t rows() const noexcept { return rows_; }

  private:
    std::vector<yvo_exp_batch_push_table_t> tables_;
    std::vector<std::vector<yvo_exp_batch_push_column_t>> columns_;
    std::vector<std::size_t> origins_;
    std::size_t shards_ = 0;
    std::size_t rows_ = 0;
};

// The message of a transactional push refused at each attempt.
std::string transactional_push_met_message(std::string_view table, int attempts);

// The message of a push that is not transactional whose `left` rows (of
// `shards` shards) were still refused after the attempts, the others stored.
std::string fast_push_met_message(std::string_view table, std::size_t shards, std::size_t rows);

} // namespace yvo::client
