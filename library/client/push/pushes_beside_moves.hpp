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

#include "client/handle/async_push_ledger.hpp"
#include "client/handle/ttl_move_owner.hpp"
#include "client/push/messages_sender.hpp"
#include "client/push/push_table_info.hpp"
#include "records/entries/alias.hpp"

#include <yvo/batch_push.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::client {

class node_client_base;

// How often a push is made when changes of its tables' time to live meet it.
inline constexpr int pushes_beside_moves = 4;

// What one push read of its tables' definitions after the nodes refused
// bucket names its copy of each gives as the definition gives them now: the
// stamp of each definition's last write and the table's move generation, by
// table name. Such a refusal means that the definition the node checked was
// another, written and written back since the push read its copy (another
// client's change of the time to live and its undoing); a later refusal
// under the stamp and generation an earlier one read is the push's own.
class refusal_readings
{
  public:
    // Whether `table` was written or moved since the last reading noted
    // (true at the first); notes this one.
    bool changed(std::string_view table, const std::optional<std::string> & generation,
                 const yvo::uuid & defined_at);

  private:
    struct reading
    {
        std::string table;
        std::optional<std::string> generation;
        yvo::uuid defined_at;
    };
    std::vector<reading> read_;
};

// The tables among `tables` (their positions) whose shard size or time to
// live is no longer what `infos` (the push's copy of each) says, as the
// cluster holds them now (the handle's copies are refreshed). A table whose
// caller-given schema names a time to live of its own is not read: its
// buckets are the caller's. With `names_refused` (the nodes refused bucket
// names), also those whose copy names the buckets the definition gives now
// but whose definition `names_refused` finds written or moved since.
std::vector<std::size_t> tables_renamed_since(node_client_base & handle,
                                              std::span<const yvo_exp_batch_push_table_t> tables,
                                              std::span<const std::optional<push_table_info>> infos,
                                              const yvo_exp_batch_push_table_schema_t * caller_schemas,
                                              refusal_readings * names_refused = nullptr);

// For a write that compares the rows stored and is not transactional (its
// rows are stored as they arrive): whether `copy`, the table as the push has
// it, names the buckets of the time to live the table had while its moves
// stood settled at `generation`, as the push read them. A copy from before
// another client's change (the handle's cached one) names the buckets of an
// earlier time to live: a change back to it that started before the push
// reached its nodes would take the rows into the buckets its move is still
// filling, each compared with the rows that bucket holds alone, and the move
// would then add the rows it brings beside them. Known from an earlier
// reading of this handle, or read: the table's definition (cached anew),
// then its moves (still settled at `generation`: the definition read is that
// generation's). False: nothing of the push may be sent with `copy`; the
// handle's copy is the table's now. A read that failed gives its code.
yvo_error_t copy_names_settled_buckets(node_client_base & handle, const alias<> & table,
                                       const std::optional<std::string> & generation,
                                       const push_table_info & copy, bool & names);

// The move generation, as a write that meets the rows already stored read
// it, of each table it pushes into (none for the others).
struct met_generations
{
    // Positions among the tables pushed.
    std::vector<std::size_t> tables;
    std::vector<std::optional<std::string>> generations;
    // The bucket names the write's copy of each table gives: a change of
    // the time to live by an earlier release raises no generation, and
    // shows only in the definition.
    std::vector<ttl_move_owner::bucket_layout> layouts;

    bool empty() const noexcept { return tables.empty(); }

    // Whether a change of one of the tables' time to live started since
    // they were read (or is unfinished, or they cannot be read now). What a
    // transactional push reads before its commit (`note`: its tables are
    // then known settled, as this read found them), and a write that stored
    // its rows as they arrived after it sent them: rows a change moved into
    // their buckets after they came were not compared with them.
    bool moved_since(node_client_base & handle, std::span<const yvo_exp_batch_push_table_t> pushed,
                     bool note) const;
};

// For a write of `met` that returns before its nodes answer (an asynchronous
// client push): the check its handle's next call runs once they answered,
// in place of the one a push that waits makes after its replies. A change
// of one of the tables' time to live that started since the write read
// their moves, found then, may have started while the rows were on their
// way: the check's text is the partial failure that call reports.
std::shared_ptr<const after_answer_check>
moved_since_check(const met_generations & met, std::span<const yvo_exp_batch_push_table_t> pushed);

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

// One sending of the rows of `tables` by a push that is not transactional:
// its code, the shards its nodes refused, and each table as it was used.
struct sent_rows
{
    yvo_error_t code = yvo_e_ok;
    std::vector<refused_shard> refused;
    std::vector<std::optional<push_table_info>> infos;
    // The rows of the shards their nodes took.
    std::uint64_t taken = 0;
};

// Sends rows again: `origins` holds, for each of `tables`, the position of
// the push's table its rows come from.
using send_rows = std::function<sent_rows(std::span<const yvo_exp_batch_push_table_t> tables,
                                          std::span<const std::size_t> origins)>;

// After `first`, the sending of the rows of `tables`: while the nodes
// refused shards for a bucket a change of the time to live renamed, or as
// a conflict (a move's hold of its bucket), the rows of those shards are
// sent again, with a growing pause after a conflict, at most
// `pushes_beside_moves` times in all; the outcome. A refusal of another
// kind, or for a bucket no change renamed, is the push's own and ends it.
// Throws api_exception (yvo_e_partial_failure, fast_push_met_message) when
// shards are still refused after the last sending.
yvo_error_t send_refused_rows_again(node_client_base & handle,
                                    std::span<const yvo_exp_batch_push_table_t> tables, sent_rows first,
                                    const send_rows & send);

// Every row of `tables` noted in `refused` as a shard a move's hold refused,
// for a sending that sent nothing of them: they go again as such. Returns
// yvo_e_conflict.
yvo_error_t refuse_every_row(std::span<const yvo_exp_batch_push_table_t> tables,
                             std::vector<refused_shard> & refused);

// The message of a transactional push refused at each attempt.
std::string transactional_push_met_message(std::string_view table, int attempts);

// The message of a push that is not transactional whose `left` rows (of
// `shards` shards) were still refused after the attempts, the others stored.
std::string fast_push_met_message(std::string_view table, std::size_t shards, std::size_t rows);

// What an asynchronous client push's failure says when its nodes refused
// `refused` (bucket names) as `code` because a change of a table's time to
// live ran while it was sent (the buckets' time to live is not their
// table's any more, or is again after a change back, or a move held them):
// the change, which shards, and what to do; empty when no change explains
// the refusal.
std::string async_refusal_note(node_client_base & handle, yvo_error_t code,
                               std::span<const std::string> refused);

} // namespace yvo::client
