// The removal of the buckets a move emptied, against the test cluster: it
// counts every bucket whose removal a node refused (they may still stand,
// and the next move removes them), and none that a node removed or that
// was gone already.

#include "client/tables/ttl_move_round.hpp"

#include "errors/map_error.hpp"
#include "node/connected_handle.hpp"
#include "records/entries/bucket_names.hpp"
#include "serialization/protocol/ts/alter_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using test_node::cluster;
using test_node::connected_handle;

constexpr std::int64_t hour_ms = 3'600'000;

// The node of `nodes` that owns `id` on the ring.
std::size_t owner_of(const cluster & nodes, const yvo::id & id)
{
    std::size_t node = 0;
    while (node < nodes.size() && nodes.node(node).reference < id)
        ++node;
    return node == nodes.size() ? 0 : node;
}

// Shards of table "t" one hour apart, each with two earlier buckets (under
// a time to live of a day and of a week).
std::vector<shard_to_move> emptied_shards(std::size_t count)
{
    std::vector<shard_to_move> shards;
    for (std::size_t k = 0; k < count; ++k) {
        shard_to_move shard;
        shard.start = static_cast<std::int64_t>(k) * hour_ms;
        const auto suffix = [](std::int64_t ttl_s) { return format_ts_alias_suffix(hour_ms, ttl_s); };
        shard.target = compute_ts_bucket_alias(slice{"t"}, shard.start, slice{suffix(30 * 86'400)});
        for (const std::int64_t ttl_s : {86'400, 7 * 86'400})
            shard.earlier.push_back(compute_ts_bucket_alias(slice{"t"}, shard.start, slice{suffix(ttl_s)}));
        shards.push_back(std::move(shard));
    }
    return shards;
}

TEST(emptied_bucket_removal, counts_the_buckets_whose_removal_a_node_refused)
{
    const auto nuke = protocol::ts::nuke_bucket::number;
    const auto refused = client::map_error(yvo_e_internal_remote);
    const auto shards = emptied_shards(12);
    const struct
    {
        const char * what;
        // The node that refuses, and how many of its removals; none for
        // every node removing.
        std::optional<std::size_t> node;
        std::uint32_t times;
    } cases[] = {
        {"every node removes its buckets", std::nullopt, 0},
        {"node 1 refuses every removal", 1, 1'000},
        {"node 2 refuses one removal", 2, 1},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        cluster nodes{{.nodes = 3}};
        connected_handle handle{nodes};
        std::size_t owned = 0;
        if (one.node) {
            for (const auto & shard : shards)
                for (const auto & bucket : shard.earlier)
                    owned += owner_of(nodes, bucket.id) == *one.node ? 1 : 0;
            ASSERT_GT(owned, 1U);
            nodes.change_faults([&](test_node::fault_switches & f) {
                f.nodes.at(*one.node).carried = {test_node::carried_fault::status, one.times, refused, nuke};
            });
        }
        const std::size_t left = remove_emptied_buckets(*handle, make_alias("t"), shards);
        EXPECT_EQ(left, std::min<std::size_t>(owned, one.times));
    }
}

} // namespace YVO_FILE_ID
