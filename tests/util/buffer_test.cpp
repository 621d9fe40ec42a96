#include "util/buffer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <new>

namespace yvo {
namespace YVO_FILE_ID {

// Counts the blocks it hands out, and can be told to fail, so tests see leaks
// and the out-of-memory path that the scalable allocator hides.
struct counting_policy
{
    static inline std::map<void *, std::size_t> live;
    static inline bool fail = false;
    static inline int reallocations = 0;

    static void * allocate(std::size_t size)
    {
        if (fail) throw std::bad_alloc{};
        void * block = std::malloc(size);
        live[block] = size;
        return block;
    }
    static void * reallocate(void * block, std::size_t size)
    {
        if (fail) throw std::bad_alloc{};
        ++reallocations;
        live.erase(block);
        void * moved = std::realloc(block, size);
        live[moved] = size;
        return moved;
    }
    static void free(void * block) noexcept
    {
        live.erase(block);
        std::free(block);
    }
    static std::size_t usable_size(void * block) noexcept { return live.at(block); }
};

using counted_buffer = basic_buffer<counting_policy>;

class buffer_test : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        counting_policy::live.clear();
        counting_policy::fail = false;
        counting_policy::reallocations = 0;
    }
    void TearDown() override { EXPECT_TRUE(counting_policy::live.empty()) << "a block leaked"; }
};

TEST_F(buffer_test, empty_buffer_resized_to_zero_allocates_nothing)
{
    counted_buffer bytes;
    bytes.resize(0);
    EXPECT_EQ(bytes.begin(), nullptr);
    EXPECT_EQ(bytes.end(), nullptr);
    EXPECT_TRUE(counting_policy::live.empty());
}

// Growing back within the block keeps it, so that a buffer read into again
// and again is not reallocated for every slightly larger message.
TEST_F(buffer_test, shrink_and_growth_within_the_block_keep_it_and_growth_beyond_reallocates_exactly)
{
    counted_buffer bytes{10};
    for (std::uint8_t i = 0; i < 10; ++i)
        bytes.data()[i] = i;
    auto * const block = bytes.begin();

    bytes.resize(4);
    EXPECT_EQ(bytes.begin(), block);
    EXPECT_EQ(bytes.size(), 4u);
    EXPECT_EQ(bytes.capacity(), 10u);
    bytes.resize(10);
    EXPECT_EQ(bytes.begin(), block);
    EXPECT_EQ(bytes.size(), 10u);
    EXPECT_EQ(counting_policy::reallocations, 0);

    bytes.resize(11);
    EXPECT_EQ(counting_policy::reallocations, 1);
    EXPECT_EQ(counting_policy::live.at(bytes.begin()), 11u);
    EXPECT_EQ(bytes.capacity(), 11u);
    for (std::uint8_t i = 0; i < 10; ++i)
        EXPECT_EQ(bytes.data()[i], i);
}

TEST_F(buffer_test, growing_after_shrinking_to_zero_does_not_leak_the_kept_block)
{
    counted_buffer bytes{16};
    bytes.resize(0);
    EXPECT_EQ(counting_policy::live.size(), 1u);
    bytes.resize(32);
    EXPECT_EQ(counting_policy::live.size(), 1u);
    EXPECT_EQ(bytes.size(), 32u);
}

TEST_F(buffer_test, failed_growth_leaves_buffer_unchanged)
{
    counted_buffer bytes{8};
    auto * const block = bytes.begin();
    counting_policy::fail = true;
    EXPECT_THROW(bytes.resize(100), std::bad_alloc);
    EXPECT_EQ(bytes.begin(), block);
    EXPECT_EQ(bytes.size(), 8u);
    counting_policy::fail = false;

    counted_buffer empty;
    counting_policy::fail = true;
    EXPECT_THROW(empty.resize(1), std::bad_alloc);
    EXPECT_EQ(empty.begin(), nullptr);
    counting_policy::fail = false;
}

TEST_F(buffer_test, move_transfers_the_block)
{
    counted_buffer source{slice{std::string_view{"abc"}}};
    counted_buffer target{4};
    target = std::move(source);
    EXPECT_EQ(target.view().as_string_view(), "abc");
    EXPECT_EQ(source.begin(), nullptr);
    EXPECT_EQ(counting_policy::live.size(), 1u);
}

TEST(buffer, scalable_allocator_round_trip)
{
    buffer bytes{slice{std::string_view{"payload"}}};
    bytes.resize(3);
    EXPECT_EQ(bytes.view().as_string_view(), "pay");
    bytes.resize(0);
    bytes.resize(1 << 20);
    EXPECT_EQ(bytes.size(), std::size_t{1} << 20);
}

TEST(throwing_allocation_policy, throws_instead_of_returning_null)
{
    EXPECT_THROW(throwing_allocation_policy::allocate(~std::size_t{0} >> 1), std::bad_alloc);
    void * block = throwing_allocation_policy::allocate(8);
    EXPECT_THROW(throwing_allocation_policy::reallocate(block, ~std::size_t{0} >> 1), std::bad_alloc);
    throwing_allocation_policy::free(block);
}

} // namespace YVO_FILE_ID
} // namespace yvo
