#pragma once

// A marker of a move of a table's rows to the buckets of its time to live,
// planted in the node that owns it as another client would have written it
// (client/tables/ttl_move_marker.hpp gives the bytes: format 1, the mover's
// 16 bytes, the time until which it claims to move, little-endian).

#include "connected_cluster.hpp"

#include "node/test_node.hpp"
#include "records/entries/bucket_names.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace yvo::api::test_support {

// `mover`: the first of the 16 bytes that name the mover (each next one one
// more); `until_ns`: nanoseconds since the epoch, 0 for a stopped mover.
inline void plant_move_marker(connected_cluster & c, std::string_view table, std::uint8_t mover,
                              std::int64_t until_ns)
{
    const std::string marker = compute_ts_move_marker_alias(slice{table}).name;
    std::string bytes(25, '\0');
    bytes[0] = 1;
    for (int i = 1; i < 17; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(mover + i);
    for (int i = 0; i < 8; ++i)
        bytes[static_cast<std::size_t>(17 + i)] =
            static_cast<char>(static_cast<std::uint64_t>(until_ns) >> (8 * i));
    c.nodes.entries(c.owner_of(marker)).with_contents([&](test_node::entry_store::contents & contents) {
        auto & entry = contents.entries[marker];
        entry.type = 0;
        entry.bytes = bytes;
    });
}

// Takes the planted marker away again, as its mover's end would.
inline void remove_move_marker(connected_cluster & c, std::string_view table)
{
    const std::string marker = compute_ts_move_marker_alias(slice{table}).name;
    c.nodes.entries(c.owner_of(marker)).with_contents([&](test_node::entry_store::contents & contents) {
        contents.entries.erase(marker);
    });
}

} // namespace yvo::api::test_support
