#pragma once

// What the stamped reads have seen of the transactions the cluster
// committed. A read (the requests a query or a bulk reader sends under one
// transaction stamp, to any node) is answered as of the commits made before
// its first answer: a shard that a later commit changed cannot be shown as
// it was (the nodes keep no older rows), so the read is refused there as a
// conflict, and the client reads again. Without this, a read that reached
// one node before a commit and another after it would see part of the
// transaction. Safe to use from the node thread and the test at once.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

namespace yvo::test_node {

class read_snapshots
{
  public:
    // One more transaction committed; its number (from 1).
    std::uint64_t commit()
    {
        const std::lock_guard lock{_mutex};
        return ++_commits;
    }

    // The number of commits the read stamped `stamp` is answered as of:
    // those before its first answer. A read answered long ago and forgotten
    // since is taken as having seen none.
    std::uint64_t seen_by(std::uint64_t stamp)
    {
        const std::lock_guard lock{_mutex};
        if (stamp <= _forgotten_up_to) return 0;
        const bool first = _first_seen.try_emplace(stamp, _commits).second;
        if (first && _first_seen.size() > kept_reads) {
            // The oldest read is forgotten.
            _forgotten_up_to = _first_seen.begin()->first;
            _first_seen.erase(_first_seen.begin());
            if (stamp <= _forgotten_up_to) return 0;
        }
        return _first_seen.at(stamp);
    }

    // A request of the read stamped `stamp` was refused as a conflict.
    void refused(std::uint64_t stamp)
    {
        const std::lock_guard lock{_mutex};
        ++_refusals;
        // A read refused on several nodes counts once.
        if (_refused_reads.insert(stamp).second) ++_refused_read_count;
        if (_refused_reads.size() > kept_reads) _refused_reads.erase(_refused_reads.begin());
    }

    // How many requests were refused as conflicts, and of how many reads.
    struct refusal_counts
    {
        std::uint64_t requests = 0;
        std::uint64_t reads = 0;
    };
    refusal_counts refusals()
    {
        const std::lock_guard lock{_mutex};
        return {_refusals, _refused_read_count};
    }

  private:
    static constexpr std::size_t kept_reads = 4096;

    std::mutex _mutex;
    std::uint64_t _commits = 0;
    // Read stamp -> commits made before its first answer.
    std::map<std::uint64_t, std::uint64_t> _first_seen;
    std::uint64_t _forgotten_up_to = 0;
    std::uint64_t _refusals = 0;
    std::uint64_t _refused_read_count = 0;
    // The latest reads refused.
    std::set<std::uint64_t> _refused_reads;
};

} // namespace yvo::test_node
