#pragma once

// The single entries one node keeps (blobs and integers), and per
// transaction identity what the node saw of it: whether a stamped write
// opened it and the state changes it received. Safe to use from the node
// thread and the test at once.

#include "node/stores/writer_first_lock.hpp"

#include "records/entries/acl.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/uuid.hpp"
#include "time/timespec.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace yvo::test_node {

class entry_store
{
  public:
    struct stored
    {
        // The cluster's type number: 0 blob, 1 integer, 5 tag, 7 tag link,
        // 10 double, 11 timestamp, 12 string.
        std::uint8_t type = 0;
        std::string bytes;
        std::int64_t integer = 0;
        double floating = 0;
        yvo::timespec time{};
        // Set by the expiry requests; {0, 0} for none. A delay is kept as
        // the delay itself (the node's plain choice: no clock involved).
        yvo::timespec expiry{};
        // Per user, the privileges given on the entry and those inherited
        // from its tags.
        auth::acl acl;
    };

    struct state_change
    {
        std::string alias;
        protocol::transaction_transition transition;
    };

    struct contents
    {
        std::map<std::string, stored> entries;
        // Keys (transaction_key) of the transactions a stamped write opened
        // and nothing closed yet.
        std::set<std::string> open;
        std::vector<state_change> changes;
        // The payloads of the removals by prefix or suffix received, in order
        // (they come batched, so the request log does not show them).
        std::vector<std::string> affix_removals;
        // Per transaction key, the entries its stamped inserts created: a
        // rollback reaching one of them removes it again.
        std::map<std::string, std::set<std::string>> created;
        // Per transaction key, the entries its stamped removals took away, as
        // they were: a rollback reaching one of them puts it back.
        std::map<std::string, std::map<std::string, stored>> removed;
        // The payloads of the tag root and link inserts received, in order.
        std::vector<std::string> tag_inserts;
        // The disk space each table takes on this node, as a test sets it
        // (0 for a table not listed).
        std::map<std::string, std::uint64_t> disk_usage;
    };

    // Runs `change` on the contents under the store's lock.
    template <typename Change> decltype(auto) with_contents(Change && change)
    {
        const std::lock_guard lock{mutex_};
        return change(contents_);
    }

    // Transactions that a stamped write opened and nothing closed yet.
    std::size_t open_transactions() const;
    std::vector<state_change> state_changes() const;
    bool contains(const std::string & alias) const;
    // Moves the entries `owned` picks into `to`, in place of its own copies
    // (those were left when the node left the ring): what a node that
    // rejoins the ring takes back from the one that stood in for it.
    void hand_over(entry_store & to, const std::function<bool(const std::string & alias)> & owned);

  private:
    // Every connection's writes and state changes take it for a few
    // microseconds each: held alone, spinning before it sleeps
    // (writer_first_lock.hpp), as the pushes' own lock is.
    mutable writer_first_lock mutex_;
    contents contents_;
};

// The key under which a transaction's identity is kept.
std::string transaction_key(const yvo::uuid & uuid);
// The key of the transaction a request was sent in; empty for one sent
// outside every transaction (the all-zero identity).
std::string sending_transaction_key(const yvo::uuid & uuid);

// A change of `writer` (a transaction_key) reached the entry `alias`: what
// every other transaction created or removed under that name is no longer
// its to take back, and its rollback leaves the entry as it stands
// (node/answers/later_writes.hpp).
void keep_from_earlier_rollbacks(entry_store::contents & store, const std::string & alias,
                                 const std::string & writer);

} // namespace yvo::test_node
