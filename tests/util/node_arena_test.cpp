// The node arena: nodes of one size handed out again once freed, never
// overlapping across its growing blocks, nodes wider than a block, nodes
// taken many at once; and the allocator's sharing rules (copies share the
// arena, a copied container gets its own, a container moved from can still
// allocate).

#include "util/address_poison.hpp"
#include "util/node_arena.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <list>
#include <utility>
#include <vector>

namespace yvo::util {
namespace YVO_FILE_ID {

TEST(node_arena, a_freed_node_serves_the_next_of_its_size_only)
{
    node_arena arena;
    void * leaf = arena.allocate(256);
    void * inner = arena.allocate(304);
    arena.deallocate(leaf, 256);
    EXPECT_NE(arena.allocate(304), leaf) << "another size carves anew";
    EXPECT_EQ(arena.allocate(250), leaf) << "sizes count in steps of the alignment";
    arena.deallocate(inner, 304);
    EXPECT_EQ(arena.allocate(304), inner);
}

TEST(node_arena, nodes_across_many_blocks_are_aligned_and_apart)
{
    node_arena arena;
    const std::size_t sizes[] = {48, 256, 304, 1000};
    std::vector<std::pair<std::uint8_t *, std::size_t>> nodes;
    for (std::size_t k = 0; k < 60'000; ++k) {
        const std::size_t bytes = sizes[k % 4];
        auto * node = static_cast<std::uint8_t *>(arena.allocate(bytes));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(node) % alignof(std::max_align_t), 0u);
        std::memset(node, static_cast<int>(k & 0xFF), bytes);
        nodes.emplace_back(node, bytes);
        if (k % 5 == 4) {
            // Every fifth node goes back and is taken again by a later one.
            arena.deallocate(nodes[k - 2].first, nodes[k - 2].second);
            nodes[k - 2].second = 0;
        }
    }
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const auto [node, bytes] = nodes[k];
        for (std::size_t b = 0; b < bytes; ++b)
            ASSERT_EQ(node[b], static_cast<std::uint8_t>(k & 0xFF)) << "node " << k << " overwritten";
    }
}

TEST(node_arena, a_node_wider_than_the_next_block_gets_a_block_of_its_own)
{
    node_arena arena;
    (void)arena.allocate(64);
    const std::size_t wide = std::size_t{1} << 20;
    auto * node = static_cast<std::uint8_t *>(arena.allocate(wide));
    std::memset(node, 7, wide);
    auto * after = static_cast<std::uint8_t *>(arena.allocate(64));
    EXPECT_TRUE(after + 64 <= node || after >= node + wide);
}

// Nodes taken many at once: the freed ones of their size first, then
// consecutive ones across as many blocks as they need, none overlapping
// another or a node taken one by one, each serving the next of its size once
// freed.
TEST(node_arena, nodes_taken_at_once_are_apart_and_freed_one_by_one)
{
    node_arena arena;
    void * freed = arena.allocate(256);
    void * kept = arena.allocate(256);
    arena.deallocate(freed, 256);
    std::vector<void *> nodes(100'000);
    arena.allocate_nodes(250, nodes.size(), nodes.data());
    EXPECT_EQ(nodes[0], freed) << "the freed node of the size first";
    std::vector<std::uint8_t *> all;
    for (void * node : nodes) {
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(node) % alignof(std::max_align_t), 0u);
        all.push_back(static_cast<std::uint8_t *>(node));
    }
    all.push_back(static_cast<std::uint8_t *>(kept));
    all.push_back(static_cast<std::uint8_t *>(arena.allocate(256)));
    std::sort(all.begin(), all.end());
    for (std::size_t k = 1; k < all.size(); ++k)
        ASSERT_GE(all[k] - all[k - 1], 256) << "node " << k << " overlaps the one before";
    for (std::size_t k = 0; k < all.size(); ++k)
        std::memset(all[k], static_cast<int>(k & 0xFF), 256);
    arena.deallocate(nodes[777], 256);
    EXPECT_EQ(arena.allocate(256), nodes[777]);
    arena.allocate_nodes(256, 0, nullptr);
}

// Under AddressSanitizer the bytes of the arena's blocks that no node in use
// holds are poisoned: a freed node (but for the arena's link), and the room
// past the last node carved.
TEST(node_arena_death, freed_nodes_and_the_room_not_carved_are_poisoned)
{
    if (!util::address_sanitized) GTEST_SKIP() << "poisoning is the sanitizer's";
    node_arena arena;
    auto * node = static_cast<std::uint8_t *>(arena.allocate(256));
    auto * last = static_cast<std::uint8_t *>(arena.allocate(256));
    std::memset(node, 1, 256);
    arena.deallocate(node, 256);
    EXPECT_DEATH({ [[maybe_unused]] volatile std::uint8_t read = node[100]; }, "use-after-poison");
    EXPECT_DEATH({ [[maybe_unused]] volatile std::uint8_t read = last[256]; }, "use-after-poison");
    EXPECT_EQ(arena.allocate(256), node);
    std::memset(node, 2, 256);
}

TEST(arena_allocator, copies_share_an_arena_and_containers_copied_get_their_own)
{
    arena_allocator<int> a;
    const arena_allocator<int> copy = a;
    const arena_allocator<double> rebound{a};
    EXPECT_TRUE(a == copy);
    EXPECT_TRUE(a == rebound);
    EXPECT_FALSE(a == arena_allocator<int>{});
    EXPECT_FALSE(a == a.select_on_container_copy_construction());

    std::list<int, arena_allocator<int>> first{1, 2, 3};
    std::list<int, arena_allocator<int>> copied{first};
    EXPECT_FALSE(first.get_allocator() == copied.get_allocator());
    std::list<int, arena_allocator<int>> moved{std::move(first)};
    first.push_back(4);
    moved.push_back(5);
    EXPECT_EQ(first, (std::list<int, arena_allocator<int>>{4}));
    EXPECT_EQ(moved, (std::list<int, arena_allocator<int>>{1, 2, 3, 5}));
    EXPECT_EQ(copied, (std::list<int, arena_allocator<int>>{1, 2, 3}));
}

} // namespace YVO_FILE_ID
} // namespace yvo::util
