// The mapped allocator gives a freed large block's pages back to the system
// at once, and serves small blocks and containers like any allocator.

#include "util/mapped_allocator.hpp"
#include "util/memory_status.hpp"

#include <boost/unordered/unordered_flat_map.hpp>
#include <gtest/gtest.h>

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

} // namespace YVO_FILE_ID
