// Freed scalable blocks from 1 MiB to 8 MiB serve the next request of their
// exact size, within the list's bounds (the oldest leaving first), and go
// back with the rest of the kept memory.

#include "util/address_poison.hpp"
#include "util/kept_blocks.hpp"
#include "util/mapped_allocator.hpp"
#include "util/memory/allocator_maintenance.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using kept = util::kept_scalable_blocks;

TEST(kept_scalable_blocks, a_freed_block_serves_the_next_request_of_its_exact_size)
{
    kept::give_back();
    constexpr std::size_t size = 3 * 1024 * 1024;
    void * first = kept::allocate(size);
    kept::free(first, size);
    EXPECT_EQ(kept::kept_bytes(), size);
    void * other = kept::allocate(size + 64);
    EXPECT_NE(other, first) << "a request of another size took the kept block";
    EXPECT_EQ(kept::allocate(size), first);
    EXPECT_EQ(kept::kept_bytes(), 0u);
    kept::free(first, size);
    kept::free(other, size + 64);
    EXPECT_EQ(kept::kept_bytes(), 2 * size + 64);
    memory::give_back_kept_memory();
    EXPECT_EQ(kept::kept_bytes(), 0u) << "the kept memory's give-back left the blocks kept";
}

TEST(kept_scalable_blocks, sizes_outside_the_range_are_not_kept)
{
    kept::give_back();
    for (const std::size_t size : {std::size_t{4096}, kept::smallest_kept_block - 16,
                                   kept::largest_kept_block + 1, std::size_t{32} << 20}) {
        void * block = kept::allocate(size);
        std::memset(block, 1, 4096);
        kept::free(block, size);
        EXPECT_EQ(kept::kept_bytes(), 0u) << size;
    }
}

// The bounds of count and bytes: blocks freed beyond them push the oldest
// out, and what stays is exactly the latest freed.
TEST(kept_scalable_blocks, the_oldest_leave_when_a_bound_is_reached)
{
    struct bound_case
    {
        std::size_t size;
        std::size_t kept_count;
    };
    for (const bound_case c :
         {bound_case{kept::smallest_kept_block, kept::most_kept_blocks},
          bound_case{7 * kept::smallest_kept_block, kept::most_kept_bytes / (7u << 20)}}) {
        SCOPED_TRACE(c.size);
        kept::give_back();
        std::vector<void *> blocks;
        for (std::size_t k = 0; k < c.kept_count + 2; ++k)
            blocks.push_back(kept::allocate(c.size));
        for (void * block : blocks)
            kept::free(block, c.size);
        EXPECT_EQ(kept::kept_bytes(), c.kept_count * c.size);
        EXPECT_LE(kept::kept_bytes(), kept::most_kept_bytes);
        const std::set<void *> latest(blocks.begin() + 2, blocks.end());
        std::set<void *> taken;
        for (std::size_t k = 0; k < c.kept_count; ++k)
            taken.insert(kept::allocate(c.size));
        EXPECT_EQ(taken, latest);
        EXPECT_EQ(kept::kept_bytes(), 0u);
        for (void * block : taken)
            kept::free(block, c.size);
    }
    kept::give_back();
    EXPECT_EQ(kept::kept_bytes(), 0u);
}

// Threads freeing and taking blocks of the same sizes at once never share
// one: each writes its mark over its block and finds it there afterwards.
TEST(kept_scalable_blocks, threads_never_get_the_same_block_at_once)
{
    kept::give_back();
    constexpr std::size_t threads = 8;
    constexpr std::size_t rounds = 300;
    std::vector<std::thread> workers;
    std::vector<std::size_t> clashes(threads, 0);
    for (std::size_t t = 0; t < threads; ++t)
        workers.emplace_back([t, &clashes] {
            const std::size_t size = (t % 2 == 0 ? 1u : 2u) << 20;
            for (std::size_t round = 0; round < rounds; ++round) {
                auto * block = static_cast<std::uint64_t *>(kept::allocate(size));
                const std::uint64_t mark = t << 32 | round;
                std::fill_n(block, 512, mark);
                std::this_thread::yield();
                if (std::any_of(block, block + 512, [mark](std::uint64_t word) { return word != mark; }))
                    ++clashes[t];
                kept::free(block, size);
            }
        });
    for (std::thread & worker : workers)
        worker.join();
    for (std::size_t t = 0; t < threads; ++t)
        EXPECT_EQ(clashes[t], 0u) << "thread " << t;
    EXPECT_LE(kept::kept_bytes(), kept::most_kept_bytes);
    kept::give_back();
}

// Under AddressSanitizer a kept block is poisoned: a read of a block after
// its free is reported while the list holds it, as the general allocator's
// would be, and the block handed out again is whole to its new owner.
template <typename Kept> void expect_a_kept_block_poisoned(std::size_t size)
{
    Kept::give_back();
    auto * block = static_cast<std::uint8_t *>(Kept::allocate(size));
    std::memset(block, 3, size);
    Kept::free(block, size);
    EXPECT_DEATH({ [[maybe_unused]] volatile std::uint8_t read = block[size / 2]; }, "use-after-poison");
    auto * again = static_cast<std::uint8_t *>(Kept::allocate(size));
    ASSERT_EQ(again, block);
    std::memset(again, 4, size);
    Kept::free(again, size);
    Kept::give_back();
}

TEST(kept_blocks_death, a_kept_block_is_poisoned_until_it_is_handed_out_again)
{
    if (!util::address_sanitized) GTEST_SKIP() << "poisoning is the sanitizer's";
    expect_a_kept_block_poisoned<kept>(2 * kept::smallest_kept_block);
    expect_a_kept_block_poisoned<util::kept_mapped_blocks>(util::kept_mapped_blocks::smallest_kept_block);
}

} // namespace YVO_FILE_ID
