#pragma once

// What one node keeps of cluster and node administration: every control
// message it received (with the client id of its envelope), the progress
// figures it reports, its users, its partition interrupts and whether its
// migration and replication are stopped. Safe to use from the node thread
// and the test at once.

#include "records/entries/uid.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace yvo::test_node {

class admin_store
{
  public:
    struct received
    {
        std::uint16_t message = 0;
        std::uint64_t client_id = 0;
        std::string payload;
    };

    struct user
    {
        std::uint32_t uid = 0;
        bool disabled = false;
        bool superuser = false;
        std::uint64_t privileges = 0;
        std::string public_key;
    };

    struct progress_figures
    {
        std::uint64_t trim = 0;
        std::uint64_t compact = 0;
        std::uint64_t sync = 0;
    };

    struct contents
    {
        std::vector<received> log;
        progress_figures progress;
        std::map<std::string, user> users;
        std::vector<std::pair<std::int16_t, std::uint64_t>> interrupts;
        // Set once the node was asked to stop, with the reason given.
        std::optional<std::string> stop_reason;
        // Set by the last range update the node carried out that stopped
        // migration and replication, cleared by one that restarted them. The
        // node neither migrates nor replicates entries: this is all it keeps
        // of them, so that a test sees a node left stopped. A node that ends
        // and starts again keeps it, as it keeps what it stored.
        bool migration_stopped = false;
    };

    template <typename Change> decltype(auto) with_contents(Change && change)
    {
        const std::lock_guard lock{mutex_};
        return change(contents_);
    }

    std::vector<received> log() const
    {
        const std::lock_guard lock{mutex_};
        return contents_.log;
    }

  private:
    mutable std::mutex mutex_;
    contents contents_;
};

// Whether a user holds `uid`: one CREATE USER made or one of the node's
// configuration.
inline bool uid_is_held(const admin_store::contents & store,
                        const std::map<std::string, admin_store::user> & configured, std::uint32_t uid)
{
    const auto holds = [&](const auto & entry) { return entry.second.uid == uid; };
    return std::ranges::any_of(store.users, holds) || std::ranges::any_of(configured, holds);
}

// The uid CREATE USER gives a new user: the one `asked` for, or, for none,
// the smallest from 100 to 10000 that no user holds (those CREATE USER made
// and those of the node's configuration), as a cluster's user commands give
// one; nothing when every one of those is held.
inline std::optional<std::uint32_t> new_user_uid(const admin_store::contents & store,
                                                 const std::map<std::string, admin_store::user> & configured,
                                                 std::uint32_t asked)
{
    if (asked != auth::no_uid) return asked;
    std::vector<auth::uid_t> held;
    for (const auto & [name, user] : store.users)
        held.push_back(user.uid);
    for (const auto & [name, user] : configured)
        held.push_back(user.uid);
    return auth::smallest_free_uid(std::move(held));
}

} // namespace yvo::test_node
