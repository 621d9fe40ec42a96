// The mapped allocator gives a freed large block's pages back to the system
// at once, and serves small blocks and containers like any allocator.

#include "util/mapped_allocator.hpp"
#include "util/memory_status.hpp"

#include <boost/unordered/unordered_flat_map.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;

TEST(mapped_allocator, a_freed_large_block_leaves_the_process_at_once)
{
    constexpr std::size_t size = 64 * 1024 * 1024;
    util::mapped_allocator<std::uint8_t> allocator;
    std::uint8_t * block = allocator.allocate(size);
    std::memset(block, 1, size);
    const std::uint64_t filled = process_memory_resident_size();
    allocator.deallocate(block, size);
    const std::uint64_t freed = process_memory_resident_size();
    ASSERT_NE(filled, 0u);
    EXPECT_GE(filled, freed + size - size / 8) << filled << " " << freed;
}

TEST(mapped_allocator, small_and_large_blocks_in_containers)
{
    std::vector<std::uint64_t, util::mapped_allocator<std::uint64_t>> values;
    for (std::uint64_t i = 0; i < 100'000; ++i)
        values.push_back(i);
    EXPECT_EQ(values[99'999], 99'999u);
    boost::unordered_flat_map<std::uint64_t, std::uint64_t, boost::hash<std::uint64_t>, std::equal_to<>,
                              util::mapped_allocator<std::pair<const std::uint64_t, std::uint64_t>>>
        table;
    for (std::uint64_t i = 0; i < 50'000; ++i)
        table.emplace(i, 2 * i);
    EXPECT_EQ(table.size(), 50'000u);
    EXPECT_EQ(table.at(40'000), 80'000u);
    EXPECT_EQ(util::mapped_allocator<int>{}, util::mapped_allocator<double>{});
}

// A freed block of a kept size serves the next request of that size, beyond
// the limits a freed block is unmapped, and give_back unmaps what is kept.
TEST(kept_mapped_blocks, keep_a_few_blocks_for_their_size_and_give_them_back)
{
    using kept = util::kept_mapped_blocks;
    kept::give_back();
    const std::size_t before = util::mapped_blocks::mapped_bytes();
    constexpr std::size_t size = 128 * 1024;

    void * first = kept::allocate(size);
    std::memset(first, 7, size);
    kept::free(first, size);
    EXPECT_EQ(kept::kept_bytes(), size);
    void * other = kept::allocate(size + 4096);
    EXPECT_NE(other, first) << "a request of another size took the kept block";
    EXPECT_EQ(kept::kept_bytes(), size);
    EXPECT_EQ(kept::allocate(size), first);
    EXPECT_EQ(kept::kept_bytes(), 0u);
    kept::free(first, size);
    kept::free(other, size + 4096);
    kept::give_back();
    EXPECT_EQ(util::mapped_blocks::mapped_bytes(), before);

    // Then as many blocks as may be kept, and two more: two of them go.
    std::vector<void *> blocks;
    for (std::size_t k = 0; k < kept::most_kept_blocks + 2; ++k)
        blocks.push_back(kept::allocate(size));
    for (void * block : blocks)
        kept::free(block, size);
    EXPECT_EQ(kept::kept_bytes(), kept::most_kept_blocks * size);
    EXPECT_EQ(util::mapped_blocks::mapped_bytes(), before + kept::most_kept_blocks * size);
    void * again = kept::allocate(size);
    EXPECT_NE(std::find(blocks.begin(), blocks.end(), again), blocks.end());
    kept::free(again, size);

    // A block too large to keep, and one too small to map, are not kept.
    void * large = kept::allocate(kept::largest_kept_block + 1);
    kept::free(large, kept::largest_kept_block + 1);
    void * small = kept::allocate(100);
    kept::free(small, 100);
    EXPECT_EQ(kept::kept_bytes(), kept::most_kept_blocks * size);

    kept::give_back();
    EXPECT_EQ(kept::kept_bytes(), 0u);
    EXPECT_EQ(util::mapped_blocks::mapped_bytes(), before);
}

} // namespace YVO_FILE_ID
