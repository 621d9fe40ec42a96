#include "node/request_buffer_pool.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace YVO_FILE_ID {

using yvo::buffer;
using yvo::test_node::request_buffer_pool;

constexpr std::size_t mib = std::size_t{1} << 20;

// A request is read into the smallest kept block that holds it, cut to its
// size; given back, the block is whole again. Small blocks
// are not kept, and of many large ones only the largest few.
TEST(request_buffer_pool, hands_out_the_smallest_kept_block_that_holds_a_request)
{
    request_buffer_pool pool;
    std::size_t capacity = 0;
    EXPECT_EQ(pool.take(mib, capacity), nullptr);

    pool.give_back(std::make_shared<buffer>(mib / 2), 0);
    EXPECT_EQ(pool.take(mib / 4, capacity), nullptr) << "a small block is not kept";

    pool.give_back(std::make_shared<buffer>(8 * mib), 0);
    pool.give_back(std::make_shared<buffer>(2 * mib), 0);
    auto block = pool.take(mib + 5, capacity);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->size(), mib + 5);
    EXPECT_EQ(capacity, 2 * mib);
    pool.give_back(std::move(block), capacity);
    block = pool.take(2 * mib, capacity);
    ASSERT_NE(block, nullptr) << "given back whole";
    EXPECT_EQ(block->size(), 2 * mib);
    EXPECT_EQ(pool.take(9 * mib, capacity), nullptr);

    for (std::size_t k = 3; k <= 7; ++k)
        pool.give_back(std::make_shared<buffer>(k * mib), 0);
    // Kept: 8, 7, 6, 5 MiB; 4 and 3 MiB were dropped as smaller.
    for (const std::size_t expected : {5u, 6u, 7u, 8u}) {
        block = pool.take(3 * mib, capacity);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(capacity, expected * mib);
    }
    EXPECT_EQ(pool.take(mib, capacity), nullptr);
}

} // namespace YVO_FILE_ID
