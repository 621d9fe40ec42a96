#pragma once

// Cluster-wide maintenance: each operation sends one control message to
// every node of the ring and folds the answers into one code. The trim of one
// entry goes to the entry's owner alone.

#include "records/entries/alias.hpp"

#include <yvo/error.h>

#include <chrono>
#include <cstdint>
#include <string_view>

namespace yvo::client {

class node_client_base;

// 0 full, 1 piecewise, 2 one column family, 3 the entries under a prefix.
enum class compact_options : std::uint8_t
{
    full = 0,
    piecewise = 1,
    column_family = 2,
    key_prefix = 3,
};

// Stops migration and replication, purges every node, empties the handle's
// caches of stored data, and restarts migration and replication whatever
// happened in between.
yvo_error_t purge_all(node_client_base & handle, std::chrono::milliseconds timeout);
yvo_error_t purge_cache(node_client_base & handle, std::chrono::milliseconds timeout);
yvo_error_t trim_all(node_client_base & handle, std::chrono::milliseconds pause,
                     std::chrono::milliseconds timeout);
yvo_error_t trim_all_abort(node_client_base & handle);
yvo_error_t compact(node_client_base & handle, compact_options options, std::string_view column_family,
                    std::string_view key_prefix);
yvo_error_t compact_abort(node_client_base & handle);
yvo_error_t sync_with_master(node_client_base & handle);

// The trim of one entry; `bytes_trimmed` is 0 on every failure that gets
// past the handle check.
yvo_error_t trim_entry(node_client_base & handle, const alias<const char *> & entry,
                       std::uint64_t & bytes_trimmed);

} // namespace yvo::client
