#include "records/tables/memory_arena.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

std::vector<std::size_t> block_sizes(const yvo::memory_arena & arena)
{
    std::vector<std::size_t> sizes;
    if (arena.blocks() != nullptr)
        for (const auto & block : *arena.blocks())
            sizes.push_back(block->size());
    return sizes;
}

yvo::slice bytes_of(const std::string & text)
{
    return yvo::slice{std::string_view{text}};
}

TEST(memory_arena, first_clone_makes_a_block_of_1024_bytes)
{
    yvo::memory_arena arena;
    EXPECT_EQ(arena.blocks(), nullptr);
    EXPECT_EQ(arena.cursor(), nullptr);
    const std::string text(10, 'a');
    const yvo::slice copy = arena.clone(bytes_of(text));
    EXPECT_EQ(block_sizes(arena), std::vector<std::size_t>{1024});
    EXPECT_EQ(copy.data(), arena.blocks()->front()->data());
    EXPECT_EQ(arena.cursor(), copy.data() + 10);
    EXPECT_EQ(copy.as_string_view(), text);
}

TEST(memory_arena, value_that_does_not_fit_starts_a_doubled_block)
{
    yvo::memory_arena arena;
    arena.clone(bytes_of(std::string(10, 'a')));
    const yvo::slice second = arena.clone(bytes_of(std::string(1020, 'b')));
    EXPECT_EQ(block_sizes(arena), (std::vector<std::size_t>{1024, 2048}));
    EXPECT_EQ(second.data(), arena.blocks()->back()->data());
}

TEST(memory_arena, growth_follows_the_last_block_of_at_most_4_mib)
{
    const struct
    {
        std::vector<std::size_t> values;
        std::vector<std::size_t> blocks;
    } cases[] = {
        {{5000, 1}, {5000, 10000}},
        {{3 << 20, 1}, {3 << 20, 4 << 20}},
        {{2048, 10 << 20, 1}, {2048, 10 << 20, 4096}},
        {{10 << 20, 1}, {10 << 20, 1024}},
        {{4 << 20, 1}, {4 << 20, 4 << 20}},
    };
    for (const auto & c : cases) {
        yvo::memory_arena arena;
        for (std::size_t size : c.values)
            arena.allocate(size);
        EXPECT_EQ(block_sizes(arena), c.blocks);
    }
}

TEST(memory_arena, empty_clones_take_no_room)
{
    yvo::memory_arena arena;
    EXPECT_EQ(arena.clone(yvo::slice{}).data(), nullptr);
    const std::string text = "abc";
    EXPECT_EQ(arena.clone(yvo::slice{text.data(), std::size_t{0}}).data(), nullptr);
    EXPECT_EQ(arena.blocks(), nullptr);
}

TEST(memory_arena, views_survive_later_clones_and_moves)
{
    yvo::memory_arena arena;
    std::vector<std::pair<yvo::slice, std::string>> copies;
    for (int i = 0; i < 300; ++i) {
        std::string text(static_cast<std::size_t>(i * 7 % 500 + 1), static_cast<char>('a' + i % 26));
        copies.emplace_back(arena.clone(bytes_of(text)), text);
    }
    yvo::memory_arena moved = std::move(arena);
    EXPECT_EQ(arena.blocks(), nullptr);
    EXPECT_EQ(arena.cursor(), nullptr);
    for (const auto & [copy, text] : copies)
        EXPECT_EQ(copy.as_string_view(), text);
    moved.clone(bytes_of("after the move"));
}

TEST(memory_arena, add_block_makes_the_new_block_current)
{
    yvo::memory_arena arena;
    std::uint8_t * first = arena.add_block(64);
    EXPECT_EQ(arena.cursor(), first);
    EXPECT_EQ(arena.allocate(60), first);
    EXPECT_EQ(block_sizes(arena), std::vector<std::size_t>{64});
    arena.allocate(8);
    EXPECT_EQ(block_sizes(arena), (std::vector<std::size_t>{64, 1024}));
}

TEST(memory_arena, failed_growth_leaves_the_arena_usable)
{
    yvo::memory_arena arena;
    arena.clone(bytes_of("kept"));
    const std::uint8_t * cursor = arena.cursor();
    EXPECT_THROW(arena.allocate(std::size_t{1} << 62), std::bad_alloc);
    EXPECT_EQ(arena.cursor(), cursor);
    EXPECT_EQ(block_sizes(arena), std::vector<std::size_t>{1024});
    EXPECT_EQ(arena.clone(bytes_of("more")).as_string_view(), "more");
}

TEST(memory_arena, a_shared_block_outlives_its_arena)
{
    std::shared_ptr<yvo::buffer> kept;
    yvo::slice copy;
    {
        yvo::memory_arena arena;
        copy = arena.clone(bytes_of("still here"));
        kept = arena.blocks()->front();
    }
    EXPECT_EQ(copy.data(), kept->data());
    EXPECT_EQ(copy.as_string_view(), "still here");
}

TEST(memory_arena, aligned_room_is_padded_in_its_block_or_starts_a_new_one)
{
    yvo::memory_arena arena;
    std::vector<std::pair<std::uint8_t *, std::size_t>> taken;
    for (std::size_t size : {3u, 16u, 1u, 0u, 7u, 1000u, 24u, 5000u, 9u}) {
        std::uint8_t * room = arena.allocate_aligned(size, 16);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(room) % 16, 0u) << size;
        std::memset(room, static_cast<int>(size), size);
        taken.emplace_back(room, size);
    }
    // Each room lies inside one block, after the one before it in that block.
    for (const auto & [room, size] : taken) {
        bool inside = false;
        for (const auto & block : *arena.blocks())
            inside = inside || (room >= block->data() && room + size <= block->data() + block->size());
        EXPECT_TRUE(inside) << size;
        for (std::size_t i = 0; i < size; ++i)
            ASSERT_EQ(room[i], static_cast<std::uint8_t>(size)) << size;
    }
    EXPECT_EQ(block_sizes(arena).front(), 1024u) << "small rooms share the first block";
}

} // namespace YVO_FILE_ID
