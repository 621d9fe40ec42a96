#pragma once

// The older states of a node's shard entries that stamped reads may still
// read. A cluster node answers a stamped read as of its stamp; so does this
// one: before a commit changes an entry, the entry's state is kept (as a
// count of its first rows when the commit only appends, else as a copy),
// and a read that began before the commit reads that state. A state is kept
// while an open read, or one yet to begin before the commit is visible,
// may read it (`read_snapshots::needed`), so memory follows the reads that
// are open, not the commits made. Guarded by the lock of the store that
// owns it.

#include "node/stores/read_snapshots.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace yvo::test_node {

struct stored_shard;

class shard_versions
{
  public:

    // Before commit `number` changes entry `name`, whose state is `shard`
    // (null when the entry does not exist yet). `appends_only`: the commit
    // adds rows after those the entry has and changes none of them.
    void keep(const std::string & name, const stored_shard * shard, std::uint64_t number, bool appends_only);
    // Before the entry's rows change outside a commit (a removal, an update
    // without a transaction, a renamed column): what was kept as a count of
    // its first rows becomes a count of the first rows of one copy of the
    // entry (returned; null when no state needed one), since those rows are
    // about to change.
    std::shared_ptr<const stored_shard> settle(const std::string & name, const stored_shard & shard);
    // The entry left the node or was emptied: its older states go.
    void forget(const std::string & name);

    // What a read that has seen the commits up to `seen` reads of entry
    // `name`, whose state is `shard`.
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
        // A state made for this read from a count of first rows.
        std::shared_ptr<const stored_shard> made;
    };
    found at(const std::string & name, const stored_shard & shard, std::uint64_t seen) const;

    // Drops the states of `name` (of every entry with `all`) that no read
    // needs any more.
    void drop_unneeded(const std::string & name, read_snapshots & reads);
    void drop_unneeded(read_snapshots & reads);

    // Older states kept, over all entries (for tests).
    std::size_t size() const noexcept;

  private:
    struct version
    {
        // The entry's last commit when the state was kept, and the commit
        // that changed it: the state is what reads that have seen a number
        // of commits in [since, until) read.
        std::uint64_t since = 0;
        std::uint64_t until = 0;
        bool absent = false;
        // The first `rows` rows of `copy`, or of the entry as it is without
        // one.
        std::size_t rows = 0;
        std::shared_ptr<const stored_shard> copy;
    };

    // By entry, oldest first.
    std::map<std::string, std::vector<version>> _versions;
};

} // namespace yvo::test_node
