#pragma once

// The rows a node stores from batch pushes (messages 144, 145 and 146), per
// table and shard entry, as typed columns in arrival order, and the changes
// that row removals and updates make to them. The node's plain choices: a
// transactional push or update (stamped with an identity and marked
// transactional, or stamped and an update) is held per identity and shard
// until the transaction commits, and dropped on rollback; the first commit
// after a precommit writes every precommitted entry of the transaction, on
// every node at once, so that no reader sees part of it; a truncating push
// first removes the shard's rows inside its ranges; deduplication compares
// the listed columns (-1 the row time) or, with no list, the time and every
// column a row has; a payload larger than the node's incoming buffer is
// refused. A stamped read is answered as of the commits written before its
// first answer (read_snapshots.hpp), from the older states of the entries
// that later commits changed (shard_versions.hpp), never with part of a
// transaction; where such a state was not kept it is refused as a conflict.

#include "node/stores/column_layout.hpp"
#include "node/stores/move_holds.hpp"
#include "node/stores/named_entries.hpp"
#include "node/stores/read_snapshots.hpp"
#include "node/stores/shard_index.hpp"
#include "node/stores/shard_versions.hpp"
#include "node/stores/shared_rows.hpp"
#include "node/stores/spare_room.hpp"
#include "node/stores/time_blocks.hpp"
#include "node/stores/writer_first_lock.hpp"
#include "records/entries/id.hpp"
#include "serialization/chord/carrier.hpp"
#include "serialization/protocol/ts/batch_push.hpp"
#include "time/interval.hpp"
#include "time/timespec.hpp"

#include <yvo/error.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace yvo::test_node {

// One column of a shard's rows, a cell a row. A column a push did not carry
// is absent from its rows (`present` 0), which reads give as the kind's null.
struct stored_column
{
    protocol::ts::column_kind kind = protocol::ts::column_kind::int64;
    // int64, symbol codes and doubles as their 8-byte patterns, one a row;
    // timestamps as two words (seconds, nanoseconds) a row.
    std::vector<std::int64_t> words;
    // Blobs and strings: every value's bytes, and each row's (offset, size)
    // in them. A value replaced in place leaves its old bytes unreferenced.
    std::string bytes;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    std::vector<std::uint8_t> present;

    std::string_view bytes_at(std::size_t row) const
    {
        return {bytes.data() + spans[row].first, static_cast<std::size_t>(spans[row].second)};
    }
};

// The rows of one shard entry.
struct stored_shard
{
    std::string table;
    // The shard's start in milliseconds, as the pushes that filled it gave it.
    std::int64_t start_ms = 0;
    // Nanoseconds since the epoch (the shard start plus the row's offset); 0
    // for a table without timestamps.
    std::vector<std::int64_t> times;
    std::map<std::string, stored_column, std::less<>> columns;
    // The number of the last transaction committed into the shard (0:
    // none), as `read_snapshots` counts them.
    std::uint64_t committed_at = 0;
    // The fixed-width room of removed rows not trimmed yet; the bytes of
    // removed or replaced values are found in `columns` when trimming.
    std::uint64_t removed_bytes = 0;
    // Where the rows lie in time; told of every change to `times`.
    time_blocks blocks;
    // Changed with every change to the set of `columns`.
    column_layout layout;

    std::size_t size() const noexcept { return times.size(); }
    // The times from row `row` on changed.
    void times_changed_from(std::size_t row) { blocks.changed_from(times, row); }
    // The rows `gone` (ascending, numbered as they were) went from `times`.
    void times_removed(std::span<const std::size_t> gone) { blocks.removed(times, gone); }
    // Calls `visit(first, count)` in row order for runs of rows holding
    // every row inside `ranges` (merged), and maybe some outside them;
    // `visit_split` gives blocks wholly inside one range to `inside` (as
    // `time_blocks::visit_split` says).
    template <typename Range, typename Visit>
    void visit_near(const std::vector<std::pair<Range, Range>> & ranges, Visit && visit) const
    {
        blocks.visit_near(times, ranges, visit);
    }
    template <typename Range, typename Visit, typename Inside>
    void visit_split(const std::vector<std::pair<Range, Range>> & ranges, Visit && visit,
                     Inside && inside) const
    {
        blocks.visit_split(times, ranges, visit, inside);
    }
};

// Whether one stored row satisfies the condition of a request (the node's
// reference evaluator decides).
using row_predicate = std::function<bool(const stored_shard & shard, std::size_t row)>;

// The rows a change removed or changed, by shard entry (entries without any
// are left out), as a node's reply lists them.
using changed_rows = std::map<std::string, std::uint64_t>;

// The new value of a cell: null (the cell becomes absent), an integer or a
// symbol code, a double, a timestamp, or the bytes of a blob or string.
using assigned_value = std::variant<std::monostate, std::int64_t, double, yvo::timespec, std::string>;

// An update of a table's rows: within the ranges, the rows `selected` keeps
// get each assigned column's new value.
struct row_update
{
    struct assignment
    {
        std::string column;
        protocol::ts::column_kind kind = protocol::ts::column_kind::int64;
        assigned_value value;
        // Set for a value computed from the row (then `value` is unused).
        std::function<assigned_value(const stored_shard & shard, std::size_t row)> computed;
    };

    std::string table;
    time::interval_list ranges;
    row_predicate selected;
    std::vector<assignment> assignments;
};

// What a trim gave back: the shard entries it compacted or dropped, and the
// bytes of removed rows and values they held.
struct trimmed_room
{
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
};

// Thrown by `push_store::read` when a transaction committed into a shard
// the read reads after the read's first answer.
struct stale_read : std::runtime_error
{
    stale_read() : std::runtime_error{"a transaction committed into what the read reads since it began"} {}
};

// A stored row with its cells as text, for tests that look at what a node
// keeps.
struct pushed_row
{
    std::int64_t time_ns = 0;
    // Each cell the row has, by column name: integers and symbol codes in
    // decimal, doubles by their 64-bit pattern in decimal, blobs and strings
    // as they are, timestamps as "seconds.nanoseconds".
    std::map<std::string, std::string> cells;

    friend bool operator==(const pushed_row &, const pushed_row &) = default;
};

// One batch push a node received, in arrival order: its mode and flags as
// the client names them in the request's properties ("fast",
// "write_through,asynchronous_client_push"; empty when the request carried
// none), the message and carrier bits, and how many rows it held.
struct logged_push
{
    std::uint16_t message = 0;
    std::string mode;
    std::string flags;
    std::uint16_t carrier_type = 0;
    std::string table;
    std::string shard;
    std::size_t rows = 0;
    // Not ok: the node refused the push and stored nothing of it.
    yvo_error_t refused = yvo_e_ok;
};

// While it lives, the reads this thread makes through `push_store::read`
// belong to the read stamped `stamp` (0: not stamped, the latest rows), as
// the answer of a request carrying a transaction stamp is.
class stamped_reads
{
  public:
    struct stamp_of_read
    {
        std::uint64_t stamp = 0;
        read_snapshots * snapshots = nullptr;
    };

    stamped_reads(std::uint64_t stamp, read_snapshots & snapshots) noexcept;
    ~stamped_reads();
    stamped_reads(const stamped_reads &) = delete;
    stamped_reads & operator=(const stamped_reads &) = delete;

    static stamp_of_read current() noexcept;

  private:
    stamp_of_read before_;
};

// What an aggregated table's shard holds: not the rows pushed into it but
// what the table's window makes of them. The nodes share one computation
// per shard, so that a node standing in for another goes on from where the
// other was.
class shard_computation
{
  public:
    virtual ~shard_computation() = default;
    // The shard's rows once `pushed` is taken in; with `keep` false the
    // computation stays as it was. Throws what it cannot compute, taking
    // nothing in.
    virtual stored_shard take(const stored_shard & pushed, bool keep) = 0;
};

class push_store
{
  public:
    // Safe to use from the node thread and the test at once.
    // The largest push payload the node takes (0: any).
    void set_max_incoming(std::uint64_t bytes);
    // While set, pushes are counted and accepted without being read or
    // stored (for measuring the client's side alone).
    void set_discard(bool discard);
    bool discards() const;
    // Whether `log` keeps every push from now on (it does unless told
    // otherwise); a node that runs for days keeps none.
    void set_logging(bool logging);

    // An empty message to decode the next push into: the one `apply` last
    // took, with its room (decoding a push then writes into mapped pages).
    protocol::ts::decoded_batch_push decoding_room();

    // `transaction` is the key of the request's identity, empty for none.
    // `message` is the request's payload as decoded (its values view the
    // payload), or empty (number 0) for a push not decoded yet. `empties`:
    // the push empties a bucket an earlier time to live named
    // (push_checks.hpp). A transaction that empties an entry holds it
    // alone, as a cluster node locks what a transaction will empty: the
    // push is refused as a conflict while another transaction holds changes
    // for the entry (a transactional push taken in before the time to live
    // changed, whose rows its commit would bring in after they were moved),
    // and so are the other transactions' changes of it until it ends.
    // `holds_present`: a truncation that carries no row, of the bucket the
    // table's present time to live names, by a transaction that empties an
    // earlier bucket of the table (`moves_table`): the move's hold of the
    // bucket it writes the shard's rows into, the moved ones first. It holds
    // the bucket alone as an emptying does, whether the node stores the
    // bucket yet or not, so that no row comes in between the move's read of
    // the bucket and its commit. A push outside a transaction into an entry
    // whose last commit is not yet written on every node is refused as a
    // conflict, as a cluster node holds a transaction's entries until its
    // commit stands everywhere: a read that began after the push answered
    // would be answered as of before that commit (`reads`), from the
    // entry's state that the push's rows never reached.
    yvo_error_t apply(const chord::chord_carrier_request & request, protocol::ts::decoded_batch_push message,
                      read_snapshots & reads, const std::string & transaction, bool empties = false,
                      bool holds_present = false);
    // Whether `transaction` empties an earlier bucket of `table` here.
    bool moves_table(const std::string & transaction, const std::string & table) const;

    // A transaction's changes held for one shard entry: `precommit` marks
    // them as promised; `commit` writes them (a direct commit, or the commit
    // of an entry that was not precommitted); `commit_precommitted` writes
    // those of every precommitted entry of the transaction. `number` is the
    // commit's number (`read_snapshots::commit`); the entries' states before
    // it are kept while `reads` may need them.
    void precommit(const std::string & transaction, const std::string & shard);
    void commit(const std::string & transaction, const std::string & shard, std::uint64_t number,
                read_snapshots & reads);
    void commit_precommitted(const std::string & transaction, std::uint64_t number, read_snapshots & reads);
    // Drops every change `transaction` holds here.
    void rollback(const std::string & transaction);

    // A transaction left open: none of its changes held here is
    // precommitted, and no request of it came for the limit. The node ends
    // it, as a cluster node aborts a transaction its client left (a rollback
    // lost on its way, or sent while the node was down, and a client that
    // makes no further call): its held changes no longer hold their entries
    // (a move's emptying meets none of them), the next change of this store
    // drops them, and its later pushes, precommits and commits are refused
    // as conflicts, so that none of it comes to stand after the node let it
    // go. A precommitted change is promised: it waits for the decision.
    // A rollback that comes later finds nothing to take back.
    static constexpr std::chrono::milliseconds default_open_transaction_limit{60'000};
    void set_open_transaction_limit(std::chrono::milliseconds limit);
    bool ended_as_left_open(const std::string & transaction) const;

    // Whether a transaction other than `transaction` moves rows of the
    // table here: it holds the emptying of an entry of the table (see
    // `apply`), or changes it made after such an emptying (the moved rows it
    // adds to the present bucket). A held change of the table's rows waits
    // for it.
    bool emptied_elsewhere(const std::string & table, const std::string & transaction) const;
    // Whether the node stores a row of the table inside `ranges`.
    bool holds_rows(const std::string & table, const time::interval_list & ranges) const;
    // Removes the table's rows inside `ranges` that `selected` keeps; none,
    // and nullopt, while a transaction other than `transaction` moves rows
    // of the table here (`emptied_elsewhere`): the move read the rows it
    // writes back before, and its commit would bring the removed ones back.
    // Refused so too while an entry of the table in `ranges` took a commit
    // not yet written on every node, as a cluster node holds a
    // transaction's entries until its commit stands: a read that began
    // after the removal answered is answered as of before that commit
    // (`reads`), from the entry's state that still holds the removed rows.
    std::optional<changed_rows> erase_rows(const std::string & table, const time::interval_list & ranges,
                                           const row_predicate & selected, const std::string & transaction,
                                           read_snapshots & reads);
    // Removes, inside `ranges`, the rows `selected` keeps that repeat an
    // earlier one (in arrival order) in their time and the named cells;
    // refused as `erase_rows` is.
    std::optional<changed_rows> erase_duplicates(const std::string & table,
                                                 const time::interval_list & ranges,
                                                 const std::vector<std::string> & columns,
                                                 const row_predicate & selected,
                                                 const std::string & transaction, read_snapshots & reads);
    // The rows `update` changes now, by shard entry. Without a transaction
    // (empty) they change at once; else the update is held for each of
    // those entries until the transaction commits there, and then changes
    // the rows that match at that time. An update without a transaction is
    // refused (nullopt, nothing changed) as `erase_rows` is while a commit
    // into an entry it meets is not yet written on every node.
    std::optional<changed_rows> update(const std::string & transaction,
                                       const std::shared_ptr<const row_update> & update,
                                       read_snapshots & reads);
    // Gives back the room that removed rows and replaced values left in the
    // table's shards whose span (`shard_ms` wide) meets `ranges`; a shard
    // left without rows goes.
    trimmed_room trim(const std::string & table, const time::interval_list & ranges, std::int64_t shard_ms);

    // From now on the shard (of `table`) stores what `computation` makes of
    // the rows pushed into it; a push the computation cannot take is refused
    // (a transactional one when it arrives, by a trial, and when it commits).
    void compute_shard(const std::string & table, const std::string & shard,
                       std::shared_ptr<shard_computation> computation);
    // The computation of a shard; null for a shard that stores its rows.
    std::shared_ptr<shard_computation> computation(const std::string & shard) const;

    // Renames a column of every shard of the table, in the rows held for a
    // commit and the states reads that began before may read too: a renamed
    // column keeps its values under its new name.
    void rename_column(const std::string & table, const std::string & from, const std::string & to);
    // Forgets the values of the columns in every shard of the table, held
    // rows included: a column added later under one of the names starts
    // empty.
    void erase_columns(const std::string & table, const std::vector<std::string> & names);

    // Forgets every row of the table, held ones included, and its shards'
    // computations: a table removed and created again starts empty.
    void remove_table(const std::string & table);
    // The shard entries are entries of the node as any other, named by
    // their bucket: a removal by affix (`suffix` false: a prefix) removes
    // those whose name has it, whichever table they belong to, as it does on
    // a cluster; `remove_entry` removes one by its name. The entries
    // removed, each with its rows, held changes and computation. A removal
    // is not versioned: a stamped read that began before it and reads the
    // table later is refused as a conflict (it would miss the entry's rows,
    // or the rows its older states kept), while `reads` has such a read open.
    std::size_t remove_entries_with_affix(std::string_view affix, bool suffix, read_snapshots & reads);
    bool remove_entry(const std::string & name, read_snapshots & reads);
    // Whether the node keeps the shard entry `name` (with rows or without).
    bool holds_entry(const std::string & name) const;
    // The names of the shard entries with the affix, for a search: those
    // it stores, and those that an open transaction's push makes here (they
    // hold no row until it commits), as a cluster node lists an entry from
    // the write that makes it. A move of a table's rows then meets the
    // bucket of an earlier time to live that a push taken in before the
    // change makes, and waits for its transaction.
    std::vector<std::string> entry_names_with_affix(std::string_view affix, bool suffix) const;
    // The rows the node's entries hold (held changes aside).
    std::size_t held_rows() const;

    // Moves the shard entries `owned` picks, rows and held changes, into
    // `to`, after the rows `to` has of them: what a node that rejoins the
    // ring takes back from the one that stood in for it. A computed shard's
    // rows replace those `to` has: they are the later ones.
    void hand_over(push_store & to, const std::function<bool(const std::string & shard)> & owned);

    // Runs `read` with the shard entries of the table this node holds rows
    // of, by entry name, as they were when it looked them up under the
    // store's lock: it holds them (shared_rows.hpp), so that no change waits
    // for it, and takes a copy of those that changes keep writing beside
    // reads. A stamped read (`stamped_reads`) reads each entry as the
    // commits before its first answer left it (an entry made by a later
    // commit is left out), and throws `stale_read` where that state was not
    // kept.
    void read(const std::string & table,
              const std::function<void(std::span<const stored_shard * const>)> & read) const;
    // The same with the entries that may hold a row inside `ranges` (every
    // one that does, and maybe a few more), found without visiting the
    // table's others: a read costs what it reads, not the table's size.
    // `read` must look only at the rows inside `ranges`: an entry's older
    // state is given with the rows near them alone.
    void read(const std::string & table, const time::interval_list & ranges,
              const std::function<void(std::span<const stored_shard * const>)> & read) const;
    // The same with the one entry whose name's id is `routed` (none when
    // the table has no such entry there that holds rows in the ranges).
    void read(const std::string & table, const time::interval_list & ranges, const yvo::id & routed,
              const std::function<void(std::span<const stored_shard * const>)> & read) const;
    // The same, each entry as the runs of rows its state is made of
    // (`shard_versions::runs_at`), nothing copied, under the store's lock
    // held shared: for a read that summarises the rows' times through their
    // time blocks, which costs a step a block, and would otherwise be given
    // a copy of every column of each entry a commit changed since its stamp.
    void read_runs(const std::string & table, const time::interval_list & ranges,
                   const std::function<void(std::span<const shard_versions::row_run>)> & read) const;

    // For tests: `pause(table)` runs in each read of rows (`read`) between
    // its look-up and its reading, outside the store's lock, as a read that
    // a thread switch holds there; none: no pause.
    void set_read_pause(std::function<void(const std::string & table)> pause);
    // For tests: `pause()` runs once this node's part of a commit
    // (`commit_precommitted`) wrote an entry, outside the store's lock and
    // before the next node's part is written, as a commit that a thread
    // switch holds between two nodes; none: no pause.
    void set_commit_pause(std::function<void()> pause);
    // For tests: how many rows make a read long (a million unless told
    // otherwise), so that it copies what it needs of the entries that
    // changes write beside reads rather than hold them.
    void set_long_read_rows(std::size_t rows);

    // Every stored row of the table as text, by time, then by arrival.
    std::vector<pushed_row> rows(const std::string & table) const;
    // The shard entries of the table this node holds.
    std::vector<std::string> shards(const std::string & table) const;
    // The starts of the table's entries that hold rows, ascending, each once:
    // read off the index, without a name parsed or a name sorted, so that a
    // listing of a table's shards costs a step an entry.
    std::vector<std::int64_t> shard_starts(const std::string & table) const;
    // How many entries of the table it keeps, with rows or without (one
    // whose rows all went stays).
    std::size_t entry_count(const std::string & table) const;
    // The messages received, by number.
    std::map<std::uint16_t, std::size_t> received() const;
    // Shard entries with transactional pushes or updates not yet committed
    // or rolled back.
    std::size_t held() const;
    // Every push received while not discarding, refused ones included.
    std::vector<logged_push> log() const;
    // Logs a push refused before it reached `apply`.
    void log_refused(const chord::chord_carrier_request & request, yvo_error_t refused);
    // The older states of entries kept for stamped reads, the rows they
    // copied as those changed, and their drop once `reads` needs them no
    // more (a store does it every few hundred commits too).
    std::size_t kept_versions() const;
    std::size_t kept_version_rows() const;
    void drop_unneeded_versions(read_snapshots & reads);

  private:
    void note(logged_push push)
    {
        if (logging_) log_.push_back(std::move(push));
    }
    // Under the lock: keeps the message a push was decoded into for the
    // next push's decoding.
    void keep_decoding_room(protocol::ts::decoded_batch_push && message);
    void store(const protocol::ts::decoded_batch_push & message, stored_shard incoming);
    // Applies an update to the entry `name`, the older state that reads it
    // keeping the rows it changes; the rows changed.
    std::uint64_t update_rows(const std::string & name, shared_rows<stored_shard> & shard,
                              const row_update & update);
    using entry_map = named_entries<shared_rows<stored_shard>>;
    // The stored entries of the table, by name.
    std::vector<entry_map::iterator> entries_of(const std::string & table);
    // Under the lock: forgets the named entries (rows, held changes,
    // computations), and notes the tables of those a read may still need
    // (`removals_`); the names of those with the affix.
    std::size_t remove_named_entries(const std::vector<std::string> & names, read_snapshots * reads);
    std::vector<std::string> names_with_affix(std::string_view affix, bool suffix) const;
    // What a read reads of its entries: the entries themselves, which
    // `held` holds, or copies and the states of its stamp, which `made`
    // keeps (put together for it, or kept by the store while it reads them).
    struct read_states
    {
        std::vector<const stored_shard *> shards;
        std::vector<shared_rows<stored_shard>::hold> held;
        std::vector<std::shared_ptr<const stored_shard>> made;
        // A read of many rows, which runs at a lower priority
        // (lower_priority.hpp).
        bool long_read = false;
    };
    // Under the lock: `names`' entries as the read sees them; an older state
    // put together for a read with `ranges`, and a copy of an entry that
    // changes write beside reads, hold only the rows near them.
    read_states read_entries(const std::string & table, const std::vector<std::string> & names,
                             const time::interval_list * ranges) const;
    // Whether a read of `entries` (near `ranges`, where given) meets rows
    // enough to hold them long (`long_read_rows_`): a table counted or
    // grouped whole.
    bool reads_many_rows(std::span<const shared_rows<stored_shard> * const> entries,
                         const std::vector<std::pair<time::wide_ns, time::wide_ns>> * ranges) const;
    // Looks the entries up (`names` under the lock) and runs `read` on them
    // once the lock is let go, a long read at a lower priority.
    void read_found(const std::string & table, const std::function<std::vector<std::string>()> & names,
                    const time::interval_list * ranges,
                    const std::function<void(std::span<const stored_shard * const>)> & read) const;
    // Under the lock: the commits a stamped read being answered has seen
    // (none for a read without a stamp); throws `stale_read` where that is
    // not known and the table took a commit.
    std::optional<std::uint64_t> commits_seen(const std::string & table) const;
    yvo_error_t apply_locked(const chord::chord_carrier_request & request,
                             protocol::ts::decoded_batch_push message, read_snapshots & reads,
                             const std::string & transaction, bool empties, bool holds_present);
    // Under the lock: whether the last commit into entry `shard` is not yet
    // written on every node.
    bool commit_unwritten(const std::string & shard, read_snapshots & reads) const;
    // Under the lock: whether an entry of the table in `ranges` took a
    // commit not yet written on every node.
    bool commits_unwritten(const std::string & table, const time::interval_list & ranges,
                           read_snapshots & reads) const;

    // Removes the entries `find` names (`names` ascending; run under the
    // store's lock held alone).
    std::size_t remove_found_entries(const std::function<std::vector<std::string>()> & find,
                                     read_snapshots & reads);
    // What a change of columns does to the older states reads may read.
    enum class older_states : bool
    {
        // They lose what they held: a read that needs one is refused.
        forgotten,
        // They take the change too.
        renamed,
    };
    // Runs `change` on the columns of every shard of the table, held rows
    // included.
    void
    change_columns(const std::string & table,
                   const std::function<void(std::map<std::string, stored_column, std::less<>> &)> & change,
                   older_states older);

    // A transactional push waiting for its commit: the message without its
    // columns (they viewed the request) and its rows.
    struct held_push
    {
        protocol::ts::decoded_batch_push message;
        stored_shard rows;
    };
    using held_change = std::variant<held_push, std::shared_ptr<const row_update>>;
    struct held_entry
    {
        std::vector<held_change> changes;
        bool precommitted = false;
        // Of the table `emptied`, which the changes empty (apply's `empties`).
        std::string emptied;
        // Of the table `moved`, whose entry the transaction emptied here
        // before these changes (its moved rows).
        std::string moved;
    };
    // Under the lock: whether the node ends `transaction` as left open (see
    // `set_open_transaction_limit`).
    bool left_open(const std::string & transaction) const;
    // Under the lock: drops the changes of the transactions left open,
    // which are then ended.
    void end_transactions_left_open();
    // Under the lock: drops every change `transaction` holds here.
    void drop_held(const std::string & transaction);
    // Under the lock: notes a request of `transaction` that holds a change.
    void note_request_of(const std::string & transaction);
    // Under the lock: forgets what is kept of `transaction` once it holds no
    // change here.
    void forget_if_ended(const std::string & transaction);
    // Under the lock: whether another transaction than `transaction` holds
    // changes for the entry `shard`, or holds its emptying.
    bool held_elsewhere(const std::string & transaction, const std::string & shard, bool emptying) const;
    // Under the lock: `emptied_elsewhere`.
    bool moved_elsewhere(const std::string & table, const std::string & transaction) const;
    using held_map = std::map<std::pair<std::string, std::string>, held_entry>;
    // Under the lock: erases a held entry, and its part in a move.
    held_map::iterator erase_held(held_map::iterator held);

    // Removes from each shard of the table the rows inside `ranges` that
    // `selected` keeps and the shard's test from `removed_of` picks (asked
    // in arrival order, once a row).
    std::optional<changed_rows>
    remove_rows(const std::string & table, const time::interval_list & ranges, const row_predicate & selected,
                const std::string & transaction, read_snapshots & reads,
                const std::function<row_predicate(const stored_shard &)> & removed_of);
    // Whether a truncate push's message brings no row into an entry that
    // holds none, and so changes nothing.
    bool truncates_nothing(const protocol::ts::decoded_batch_push & m, const stored_shard & incoming) const;
    // Writes the changes held for (transaction, shard); `held` points into `held_`.
    void write_held(held_map::iterator held, std::uint64_t number, read_snapshots & reads);
    // Whether `m` only adds rows after those of its stored entry.
    bool appends_only(const protocol::ts::decoded_batch_push & m, const stored_shard & incoming) const;

    struct computed_shard
    {
        std::string table;
        std::shared_ptr<shard_computation> computation;
    };

    // Reads (const calls) hold it shared while they look their entries up
    // (a read of rows then lets it go and reads what it holds), so that the
    // node's connections and the replicas that read this node's rows read
    // side by side; a change holds it alone, before the reads that come
    // after it, and never waits for a read of rows under way.
    mutable writer_first_lock mutex_;
    // By shard entry.
    std::map<std::string, computed_shard> computed_;
    std::uint64_t max_incoming_ = 0;
    // Changed under `mutex_`; read without it by a push about to be decoded.
    std::atomic<bool> discard_ = false;
    entry_map shards_;
    // `shards_` by table and start.
    shard_index index_;
    // (transaction, shard) -> changes waiting for their commit.
    held_map held_;
    // The entries of `held_` that take part in a move.
    move_holds moves_;
    // The last request of each transaction that holds changes here, and
    // the transactions the node ended as left open.
    std::map<std::string, std::chrono::steady_clock::time_point> last_requests_;
    std::set<std::string> ended_;
    std::chrono::milliseconds open_transaction_limit_ = default_open_transaction_limit;
    // What stamped reads may still read of the entries' earlier states, and
    // the commits written since its last sweep.
    shard_versions versions_;
    // The tables whose entries were removed while reads may have needed
    // them, with the place among the commits of the last removal: a stamped
    // read of the table that has seen fewer (it began before the removal)
    // is refused.
    std::map<std::string, std::uint64_t, std::less<>> removals_;
    std::uint64_t commits_since_sweep_ = 0;
    std::map<std::uint16_t, std::size_t> received_;
    std::vector<logged_push> log_;
    bool logging_ = true;
    // The room of removed rows, and the message pushes are decoded into,
    // which its own lock guards (taken under `mutex_` or alone): a push
    // takes it before it takes `mutex_`, and its node's other connections
    // push beside it.
    spare_room room_;
    writer_first_lock decoding_lock_;
    protocol::ts::decoded_batch_push decoding_;
    // The rows of the last push, written under `mutex_`.
    std::atomic<std::size_t> last_rows_ = 0;
    std::function<void(const std::string &)> read_pause_;
    std::function<void()> commit_pause_;
    std::size_t long_read_rows_ = 1'000'000;
};

} // namespace yvo::test_node
