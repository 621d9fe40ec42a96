#pragma once

// What the nodes answer to the ring-wide maintenance requests (trim,
// repair, row removal and update, column deletion, analysis): the cluster's
// figures are not modelled, so each node answers the content a test sets
// for the message (for every node or for one), or a default. A test can
// also have a node answer under another internal client ID, or refuse the
// requests that name one table; the nodes record what they were sent.

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace yvo::test_node {

class maintenance_store
{
  public:
    // Every node answers `content` to `message`.
    void set_reply(std::uint16_t message, std::string content)
    {
        const std::lock_guard lock{mutex_};
        replies_[message] = std::move(content);
    }

    // Node `node` answers `content` to `message`, whatever the others do.
    void set_node_reply(std::size_t node, std::uint16_t message, std::string content)
    {
        const std::lock_guard lock{mutex_};
        node_replies_[{node, message}] = std::move(content);
    }

    // The content a node answers; `fallback` when no test set one.
    std::string reply(std::uint16_t message, const std::string & fallback) const
    {
        const std::lock_guard lock{mutex_};
        const auto found = replies_.find(message);
        return found == replies_.end() ? fallback : found->second;
    }

    std::string reply(std::size_t node, std::uint16_t message, const std::string & fallback) const
    {
        {
            const std::lock_guard lock{mutex_};
            const auto found = node_replies_.find({node, message});
            if (found != node_replies_.end()) return found->second;
        }
        return reply(message, fallback);
    }

    // Every node refuses the requests naming `table` (without its zero).
    void fail_table(std::string table, boost::system::error_code status)
    {
        const std::lock_guard lock{mutex_};
        failing_tables_[std::move(table)] = status;
    }

    boost::system::error_code table_status(const std::string & table) const
    {
        const std::lock_guard lock{mutex_};
        const auto found = failing_tables_.find(table);
        return found == failing_tables_.end() ? boost::system::error_code{} : found->second;
    }

    struct received
    {
        std::size_t node;
        std::uint16_t message;
        std::string table;
        std::uint64_t request_id;
        // The whole payload, header included.
        std::string payload;
    };

    void record(received request)
    {
        const std::lock_guard lock{mutex_};
        received_.push_back(std::move(request));
    }

    std::vector<received> requests() const
    {
        const std::lock_guard lock{mutex_};
        return received_;
    }

    // Node `node` answers every maintenance request under `id`.
    void set_reply_id(std::size_t node, std::uint64_t id)
    {
        const std::lock_guard lock{mutex_};
        reply_ids_[node] = id;
    }

    std::optional<std::uint64_t> reply_id(std::size_t node) const
    {
        const std::lock_guard lock{mutex_};
        const auto found = reply_ids_.find(node);
        if (found == reply_ids_.end()) return std::nullopt;
        return found->second;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::uint16_t, std::string> replies_;
    std::map<std::size_t, std::uint64_t> reply_ids_;
    std::map<std::pair<std::size_t, std::uint16_t>, std::string> node_replies_;
    std::map<std::string, boost::system::error_code> failing_tables_;
    std::vector<received> received_;
};

} // namespace yvo::test_node
