#include "client/ring/node_client_ring.hpp"
#include "client/ring/node_info_text.hpp"
#include "client/ring/ring_map.hpp"

#include <gtest/gtest.h>

#include <string>

namespace yvo::chord {
namespace YVO_FILE_ID {

const yvo::id all_ones{~0ull, ~0ull, ~0ull, ~0ull};

node_info node(std::uint64_t low_word)
{
    const auto address = boost::asio::ip::make_address_v4(static_cast<std::uint32_t>(0x0A000000 + low_word));
    return {yvo::id{low_word, 0, 0, 0}, endpoint{address, 24103}};
}

// The ring 10 -> 20 -> 30 -> 10 as three arcs, in map order.
map three_nodes()
{
    return map{{arc{node(30), node(10), node(20)}, arc{node(10), node(20), node(30)},
                arc{node(20), node(30), node(10)}}};
}

TEST(ring_map, empty_map_gives_no_answer)
{
    const map empty;
    EXPECT_EQ(empty.find_successor(yvo::id{5}), empty.arcs.end());
    EXPECT_TRUE(empty.list_nodes().empty());
    EXPECT_FALSE(empty.complete());
    auto n = node(1);
    EXPECT_FALSE(empty.next_node(n));
    EXPECT_EQ(n, node(1));
}

TEST(ring_map, a_lone_arc_owns_every_id)
{
    const map lone{{arc{node(7), node(7), node(7)}}};
    for (const auto & key : {yvo::id{}, yvo::id{7}, yvo::id{8}, all_ones}) {
        const auto owner = lone.find_successor(key);
        ASSERT_NE(owner, lone.arcs.end());
        EXPECT_EQ(owner->center, node(7));
    }
    EXPECT_TRUE(lone.complete());
    EXPECT_FALSE((map{{arc{node(3), node(7), node(3)}}}.complete()));
}

TEST(ring_map, ownership_rule)
{
    const auto ring = three_nodes();
    struct owned
    {
        yvo::id key;
        std::uint64_t owner;
    };
    for (const auto & [key, owner] :
         {owned{yvo::id{15}, 20}, owned{yvo::id{20}, 20}, owned{yvo::id{21}, 30}, owned{yvo::id{10}, 10},
          owned{yvo::id{0}, 10}, owned{all_ones, 10}, owned{yvo::id{31}, 10}}) {
        const auto found = ring.find_successor(key);
        ASSERT_NE(found, ring.arcs.end());
        EXPECT_EQ(found->center.reference, yvo::id{owner});
    }
    EXPECT_TRUE(ring.complete());
}

TEST(ring_map, an_id_equal_to_the_predecessors_is_not_owned)
{
    // Only the arc of 20 is known: 10 is its predecessor, so 10 is not its own.
    const map partial{{arc{node(10), node(20), node(30)}}};
    EXPECT_EQ(partial.find_successor(yvo::id{10}), partial.arcs.end());
    EXPECT_NE(partial.find_successor(yvo::id{11}), partial.arcs.end());
    // An id above every node wraps to the first arc, which does not wrap.
    EXPECT_EQ(partial.find_successor(yvo::id{40}), partial.arcs.end());
    EXPECT_FALSE(partial.complete());
}

TEST(ring_map, invalid_arcs_give_no_answer)
{
    const map center_equals_successor{{arc{node(10), node(20), node(20)}}};
    EXPECT_EQ(center_equals_successor.find_successor(yvo::id{15}), center_equals_successor.arcs.end());

    auto unset = arc{node(10), node(20), node(30)};
    unset.successor.endpoint = endpoint{};
    const map with_unset{{unset}};
    EXPECT_EQ(with_unset.find_successor(yvo::id{15}), with_unset.arcs.end());
}

TEST(ring_map, next_node_walks_the_ring)
{
    const auto ring = three_nodes();
    auto n = node(10);
    ASSERT_TRUE(ring.next_node(n));
    EXPECT_EQ(n, node(20));
    n = node(30);
    ASSERT_TRUE(ring.next_node(n));
    EXPECT_EQ(n, node(10));

    EXPECT_EQ(successor_id(all_ones), yvo::id{});
    EXPECT_EQ(successor_id(yvo::id{~0ull, 0, ~0ull, 0}), (yvo::id{0, 1, ~0ull, 0}));
}

TEST(node_info, text_form)
{
    EXPECT_EQ(fmt::format("{}", node_info{{}, endpoint{boost::asio::ip::make_address("::1"), 80}}),
              "0-0-0-0 - [::1]:80");
    EXPECT_EQ(fmt::format("{}", node(1)), "0-0-0-1 - 10.0.0.1:24103");
}

TEST(ring_map, list_nodes_in_map_order)
{
    const auto nodes = three_nodes().list_nodes();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0], node(10));
    EXPECT_EQ(nodes[2], node(30));
}

TEST(node_client_ring, set_node_replaces_or_inserts_valid_arcs)
{
    client::node_client_ring_thread_safe ring;
    ring.set_node(arc{node(30), node(20), node(30)});
    ring.set_node(arc{node(20), node(30), node(20)});
    ASSERT_EQ(ring.map.arcs.size(), 2u);
    EXPECT_EQ(ring.map.arcs[0].center, node(20));

    ring.set_node(arc{node(10), node(20), node(30)});
    ASSERT_EQ(ring.map.arcs.size(), 2u);
    EXPECT_EQ(ring.map.arcs[0].predecessor, node(10));

    ring.set_node(arc{node(10), node(15), node(15)});
    EXPECT_EQ(ring.map.arcs.size(), 2u);
}

TEST(node_client_ring, invalidate_node)
{
    client::node_client_ring_thread_safe ring;
    ring.set_node(arc{node(7), node(7), node(7)});
    ring.invalidate_node(yvo::id{8});
    EXPECT_EQ(ring.map.arcs.size(), 1u);
    ring.invalidate_node(yvo::id{7});
    EXPECT_TRUE(ring.map.arcs.empty());
}

} // namespace YVO_FILE_ID
} // namespace yvo::chord
