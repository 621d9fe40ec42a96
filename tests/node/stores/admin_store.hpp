#pragma once

// What one node keeps of cluster and node administration: every control
// message it received (with the client id of its envelope), the progress
// figures it reports, its users, its partition interrupts and whether its
// migration and replication are stopped. Safe to use from the node thread
// and the test at once.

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

} // namespace yvo::test_node
