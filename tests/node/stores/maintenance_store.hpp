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
        _replies[message] = std::move(content);
    }

    // Node `node` answers `content` to `message`, whatever the others do.
    void set_node_reply(std::size_t node, std::uint16_t message, std::string content)
    {
        const std::lock_guard lock{mutex_};
        _node_replies[{node, message}] = std::move(content);
    }

    // The content a node answers; `fallback` when no test set one.
    std::string reply(std::uint16_t message, const std::string & fallback) const
    {
        const std::lock_guard lock{mutex_};
        const auto found = _replies.find(message);
        return found == _replies.end() ? fallback : found->second;
    }

    std::string reply(std::size_t node, std::uint16_t message, const std::string & fallback) const
    {
        {
            const std::lock_guard lock{mutex_};
            const auto found = _node_replies.find({node, message});
            if (found != _node_replies.end()) return found->second;
        }
        return reply(message, fallback);
    }

    // Every node refuses the requests naming `table` (without its zero).
    void fail_table(std::string table, boost::system::error_code status)
    {
        const std::lock_guard lock{mutex_};
        _failing_tables[std::move(table)] = status;
    }

    boost::system::error_code table_status(const std::string & table) const
    {
        const std::lock_guard lock{mutex_};
        const auto found = _failing_tables.find(table);
        return found == _failing_tables.end() ? boost::system::error_code{} : found->second;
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
        _received.push_back(std::move(request));
    }

    std::vector<received> requests() const
    {
        const std::lock_guard lock{mutex_};
        return _received;
    }

    // Node `node` answers every maintenance request under `id`.
    void set_reply_id(std::size_t node, std::uint64_t id)
    {
        const std::lock_guard lock{mutex_};
        _reply_ids[node] = id;
    }

    std::optional<std::uint64_t> reply_id(std::size_t node) const
    {
        const std::lock_guard lock{mutex_};
        const auto found = _reply_ids.find(node);
        if (found == _reply_ids.end()) return std::nullopt;
        return found->second;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::uint16_t, std::string> _replies;
    std::map<std::size_t, std::uint64_t> _reply_ids;
    std::map<std::pair<std::size_t, std::uint16_t>, std::string> _node_replies;
    std::map<std::string, boost::system::error_code> _failing_tables;
    std::vector<received> _received;
};

} // namespace yvo::test_node
