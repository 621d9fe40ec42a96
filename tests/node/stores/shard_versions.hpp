#pragma once

// The older states of a node's shard entries that stamped reads may still
// read. A cluster node answers a stamped read as of its stamp; so does this
// one: before a commit changes an entry, the entry's state is kept, and a
// read that began before the commit reads that state. A state costs the rows
// that changed since, not the entry: it is kept as runs of rows of the next
// newer state (the newest one's: of the entry as it is) and a copy of the
// rows that did not stay as they were, taken as they are about to change. A
// state is kept while an open read, or one yet to begin before the commit is
// visible, may read it (`read_snapshots::needed`), and while an older one
// that is kept reads through it, so memory follows the reads that are open,
// not the commits made. Guarded by the lock of the store that owns it.

#include "node/stores/read_snapshots.hpp"
#include "time/row_time.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace yvo::test_node {

struct stored_column;
struct stored_shard;

class shard_versions
{
  public:
    // Before commit `number` changes entry `name`, whose state is `shard`
    // (null when the entry does not exist yet). The rows the commit changes
    // are given to a `settle_*` call before they change; rows it appends
    // cost nothing.
    void keep(const std::string & name, const stored_shard * shard, std::uint64_t number);

    // Before rows of the entry `shard` change, in a commit or outside one:
    // the kept state that reads the entry as it is keeps its own copy of
    // the rows about to change. `rows`, ascending: changed in place, or
    // removed (the others move up); or every row.
    void settle_changed(const std::string & name, const stored_shard & shard,
                        std::span<const std::size_t> rows);
    void settle_removed(const std::string & name, const stored_shard & shard,
                        std::span<const std::size_t> gone);
    void settle_all(const std::string & name, const stored_shard & shard);
    // The entry left the node or was emptied: its older states go.
    void forget(const std::string & name);
    // The entry's columns were renamed (`rename` changes a state's columns
    // as it changed the entry's): its older states hold the same values
    // under the new names, so that a read that began before the renaming,
    // which names the columns by the definition as it is, still reads them.
    void
    rename_columns(const std::string & name,
                   const std::function<void(std::map<std::string, stored_column, std::less<>> &)> & rename);
    // Whether older states of the entry are kept.
    bool keeps(const std::string & name) const { return versions_.contains(name); }

    // What a read that has seen the commits up to `seen` reads of entry
    // `name`, whose state is `shard`. With `near` (ranges as
    // `merged_ranges` gives them), the read looks only at rows inside
    // them: a state put together for it may then leave out rows that lie
    // far from them (it holds every row of the state inside them, in the
    // state's order), so that a read costs the rows it reads, not the
    // entry's size; and where the state's rows near them are the entry's
    // own (the commits since changed rows elsewhere), the read is given
    // the entry as it is (`latest`), nothing copied.
    struct found
    {
        enum class kind
        {
            // The entry as it is.
            latest,
            // An older state: `rows` (owned by the version or by `made`).
            older,
            // The entry did not exist then: the read leaves it out.
            absent,
            // The state the read needs was not kept: it is refused.
            lost,
        } what = kind::latest;
        const stored_shard * rows = nullptr;
        // A state put together for this read.
        std::shared_ptr<const stored_shard> made;
        // The kept state's own rows, when `rows` are them: a read holds them
        // while it reads, a commit beside it may drop them from the store.
        std::shared_ptr<const stored_shard> kept;
    };
    using time_span = std::pair<time::wide_ns, time::wide_ns>;
    found at(const std::string & name, const stored_shard & shard, std::uint64_t seen,
             const std::vector<time_span> * near = nullptr) const;

    // The same state as runs of the rows it is made of, nothing copied:
    // rows `first` to `first + count` of `from` (the entry as it is, or a
    // kept copy that `kept` holds while the read goes on), in the state's
    // order. For a read that wants only a summary of the rows (their times),
    // which a copy of every column would cost far more than.
    struct row_run
    {
        const stored_shard * from = nullptr;
        std::size_t first = 0;
        std::size_t count = 0;
    };
    struct found_runs
    {
        found::kind what = found::kind::latest;
        std::vector<row_run> runs;
        std::vector<std::shared_ptr<const stored_shard>> kept;
    };
    found_runs runs_at(const std::string & name, const stored_shard & shard, std::uint64_t seen) const;

    // Drops the states of `name` (of every entry with `all`) that no read
    // needs any more.
    void drop_unneeded(const std::string & name, read_snapshots & reads);
    void drop_unneeded(read_snapshots & reads);

    // Older states kept, over all entries, and the rows they copied (for
    // tests).
    std::size_t size() const noexcept;
    std::size_t copied_rows() const noexcept;
    // The entries that keep older states.
    std::size_t entries() const noexcept { return versions_.size(); }

  private:
    // Rows `first` to `first + count` of the version's copy (`own`), or of
    // the next newer state.
    struct run
    {
        bool own = false;
        std::size_t first = 0;
        std::size_t count = 0;
    };
    struct version
    {
        // The entry's last commit when the state was kept, and the commit
        // that changed it: the state is what reads that have seen a number
        // of commits in [since, until) read.
        std::uint64_t since = 0;
        std::uint64_t until = 0;
        bool absent = false;
        // The state's rows in order.
        std::vector<run> runs;
        // The entry's records and columns as they were, with the rows that
        // did not stay as they were in the next state.
        std::shared_ptr<stored_shard> own;
    };
    using kept_states = std::vector<version>;

    // The state that reads that have seen `seen` read of `name` (`absent`,
    // `lost`, or `older` with `state` set), and with `older` the runs of it
    // read through each newer state: `from` null where they are rows of the
    // entry as it is.
    struct state_rows
    {
        found::kind what = found::kind::latest;
        const version * state = nullptr;
        std::vector<row_run> runs;
    };
    state_rows rows_of_state(const std::string & name, const stored_shard & shard, std::uint64_t seen,
                             std::vector<std::shared_ptr<const stored_shard>> * held) const;

    // Appends a run, joined to the last one where it goes on from there.
    static void add_run(std::vector<run> & runs, run next);
    // The newest state of `name` while it reads rows of the entry as it is.
    version * reading_latest(const std::string & name);
    // Gives the newest state its own copy of the rows of the entry as it
    // is that change: `moved(row, count)` calls `keep(stays, first, n)` for
    // rows `row` to `row + count` of the entry in order, `stays` with
    // where the `n` rows from there will be once changed, else for rows
    // about to change.
    template <typename Moved>
    void settle(const std::string & name, const stored_shard & shard, Moved && moved);
    void drop_unneeded(kept_states & kept, read_snapshots & reads);

    // By entry, oldest first.
    std::map<std::string, kept_states> versions_;
};

} // namespace yvo::test_node
