#pragma once

// What the nodes answer to the ring-wide maintenance requests (trim,
// repair): the cluster's figures are not modelled, so each node answers the
// content a test sets for the message, or zero counters. A test can also
// have a node answer under another internal client ID.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace yvo::test_node {

class maintenance_store
{
  public:
    // Every node answers `content` to `message`.
    void set_reply(std::uint16_t message, std::string content)
    {
        const std::lock_guard lock{_mutex};
        _replies[message] = std::move(content);
    }

    // The content a node answers; `fallback` when no test set one.
    std::string reply(std::uint16_t message, const std::string & fallback) const
    {
        const std::lock_guard lock{_mutex};
        const auto found = _replies.find(message);
        return found == _replies.end() ? fallback : found->second;
    }

    // Node `node` answers every maintenance request under `id`.
    void set_reply_id(std::size_t node, std::uint64_t id)
    {
        const std::lock_guard lock{_mutex};
        _reply_ids[node] = id;
    }

    std::optional<std::uint64_t> reply_id(std::size_t node) const
    {
        const std::lock_guard lock{_mutex};
        const auto found = _reply_ids.find(node);
        if (found == _reply_ids.end()) return std::nullopt;
        return found->second;
    }

  private:
    mutable std::mutex _mutex;
    std::map<std::uint16_t, std::string> _replies;
    std::map<std::size_t, std::uint64_t> _reply_ids;
};

} // namespace yvo::test_node
