#pragma once

// What the stamped reads have seen of the transactions the cluster
// committed. A read (the requests a query or a bulk reader sends under one
// transaction stamp, to any node) is answered as of the commits written
// before its first answer, from the older states the nodes keep of what
// later commits changed (shard_versions.hpp). A commit is seen by the reads
// that begin once it is written on every node, never by one that began
// while it was being written, so no read sees part of a transaction. A
// read is open from its first answer until its lease passes without a
// request of it (`default_read_lease`): the nodes keep older states only for
// open reads. Safe to use from several node threads and the test at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace yvo::test_node {

class read_snapshots
{
  public:
    using clock = std::chrono::steady_clock;
    // A cluster closes a read transaction left idle; this node stops
    // keeping states for it. A request of it that comes later still reads
    // as of its stamp where nothing it reads changed since, and is refused
    // where something did.
    static constexpr std::chrono::seconds default_read_lease{10};

    // For tests: how long a read stays open without a request.
    void set_read_lease(std::chrono::milliseconds lease)
    {
        const std::lock_guard lock{mutex_};
        lease_ = lease;
        close_idle(clock::now());
    }

    // One more transaction is being committed; its number (from 1). Reads
    // do not see it until `written`.
    std::uint64_t commit()
    {
        const std::lock_guard lock{mutex_};
        const std::uint64_t number = ++commits_;
        writing_.insert(number);
        return number;
    }

    // Commit `number` is written on every node.
    void written(std::uint64_t number)
    {
        const std::lock_guard lock{mutex_};
        writing_.erase(number);
    }

    // Whether commit `number` (0: none) is written on every node: a read
    // that begins now sees it.
    bool written_everywhere(std::uint64_t number)
    {
        const std::lock_guard lock{mutex_};
        return number <= visible();
    }

    // The number of commits the read stamped `stamp` is answered as of:
    // those written before its first answer. Nothing for a read answered
    // long ago and forgotten since (after `kept_reads` newer ones).
    std::optional<std::uint64_t> seen_by(std::uint64_t stamp)
    {
        const std::lock_guard lock{mutex_};
        const auto now = clock::now();
        close_idle(now);
        if (stamp <= forgotten_up_to_) return std::nullopt;
        auto [at, first] = reads_.try_emplace(stamp, read{visible(), now, false});
        if (first && reads_.size() > kept_reads) {
            // The oldest read is forgotten.
            const auto oldest = reads_.begin();
            forgotten_up_to_ = oldest->first;
            close(*oldest);
            reads_.erase(oldest);
            if (stamp <= forgotten_up_to_) return std::nullopt;
        }
        auto & state = at->second;
        if (!state.open) {
            state.open = true;
            open_.insert(state.seen);
        } else {
            idle_.erase({state.last, stamp});
        }
        state.last = now;
        idle_.insert({now, stamp});
        return state.seen;
    }

    // Whether a read may read a state that commits in [since, until)
    // leave: an open read has seen that many, or commit `until` is not
    // visible yet (a read beginning now would not see it).
    bool needed(std::uint64_t since, std::uint64_t until)
    {
        const std::lock_guard lock{mutex_};
        close_idle(clock::now());
        if (visible() < until) return true;
        const auto open = open_.lower_bound(since);
        return open != open_.end() && *open < until;
    }

    // A request of the read stamped `stamp` was refused as a conflict.
    void refused(std::uint64_t stamp)
    {
        const std::lock_guard lock{mutex_};
        ++refusals_;
        // A read refused on several nodes counts once.
        if (refused_reads_.insert(stamp).second) ++refused_read_count_;
        if (refused_reads_.size() > kept_reads) refused_reads_.erase(refused_reads_.begin());
    }

    // How many requests were refused as conflicts, and of how many reads.
    struct refusal_counts
    {
        std::uint64_t requests = 0;
        std::uint64_t reads = 0;
    };
    refusal_counts refusals()
    {
        const std::lock_guard lock{mutex_};
        return {refusals_, refused_read_count_};
    }

  private:
    static constexpr std::size_t kept_reads = 4096;

    struct read
    {
        std::uint64_t seen = 0;
        clock::time_point last;
        bool open = true;
    };

    // The commits every one of which is written.
    std::uint64_t visible() const { return writing_.empty() ? commits_ : *writing_.begin() - 1; }

    void close(std::pair<const std::uint64_t, read> & entry)
    {
        if (!entry.second.open) return;
        entry.second.open = false;
        open_.erase(open_.find(entry.second.seen));
        idle_.erase({entry.second.last, entry.first});
    }

    void close_idle(clock::time_point now)
    {
        while (!idle_.empty() && now - idle_.begin()->first >= lease_)
            close(*reads_.find(idle_.begin()->second));
    }

    std::mutex mutex_;
    clock::duration lease_ = default_read_lease;
    std::uint64_t commits_ = 0;
    // Commits numbered and not written everywhere yet.
    std::set<std::uint64_t> writing_;
    // By stamp.
    std::map<std::uint64_t, read> reads_;
    std::uint64_t forgotten_up_to_ = 0;
    // What the open reads have seen, and when each was last asked.
    std::multiset<std::uint64_t> open_;
    std::set<std::pair<clock::time_point, std::uint64_t>> idle_;
    std::uint64_t refusals_ = 0;
    std::uint64_t refused_read_count_ = 0;
    // The latest reads refused.
    std::set<std::uint64_t> refused_reads_;
};

} // namespace yvo::test_node
