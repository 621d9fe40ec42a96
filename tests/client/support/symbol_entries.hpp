#pragma once

// Looks at and changes the entries of symbol tables as the test cluster
// stores them, whichever node owns each one.

#include "node/test_node.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace yvo::client::test_support {

// Runs `change` on the stored entry of `alias`; false when no node has it.
inline bool change_entry(test_node::cluster & nodes, const std::string & alias,
                         const std::function<void(test_node::entry_store::stored &)> & change)
{
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        const bool found = nodes.entries(n).with_contents([&](test_node::entry_store::contents & store) {
            const auto entry = store.entries.find(alias);
            if (entry == store.entries.end()) return false;
            change(entry->second);
            return true;
        });
        if (found) return true;
    }
    return false;
}

inline bool remove_entry(test_node::cluster & nodes, const std::string & alias)
{
    bool removed = false;
    for (std::size_t n = 0; n < nodes.size(); ++n)
        removed = nodes.entries(n).with_contents([&](test_node::entry_store::contents & store) {
            return store.entries.erase(alias) != 0;
        }) || removed;
    return removed;
}

inline std::optional<std::int64_t> integer_entry(test_node::cluster & nodes, const std::string & alias)
{
    std::optional<std::int64_t> value;
    change_entry(nodes, alias, [&](test_node::entry_store::stored & entry) {
        if (entry.type == 1) value = entry.integer;
    });
    return value;
}

inline std::optional<std::string> blob_entry(test_node::cluster & nodes, const std::string & alias)
{
    std::optional<std::string> value;
    change_entry(nodes, alias, [&](test_node::entry_store::stored & entry) {
        if (entry.type == 0) value = entry.bytes;
    });
    return value;
}

// The number of entries whose alias starts with `prefix`, on every node.
inline std::size_t entries_under(test_node::cluster & nodes, const std::string & prefix)
{
    std::size_t count = 0;
    for (std::size_t n = 0; n < nodes.size(); ++n)
        count += nodes.entries(n).with_contents([&](test_node::entry_store::contents & store) {
            std::size_t here = 0;
            for (const auto & entry : store.entries)
                here += entry.first.starts_with(prefix) ? 1 : 0;
            return here;
        });
    return count;
}

} // namespace yvo::client::test_support
