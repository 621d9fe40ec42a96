#include "language/conditions/conditional_expression.hpp"
#include "language/parse/recursive_wrapper.hpp"
#include "support/small_stack.hpp"

#include <gtest/gtest.h>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace yvo::query {
namespace YVO_FILE_ID {

// NOT over NOT ... over true, `depth` operations deep.
conditional_expression nested_nots(int depth)
{
    conditional_expression tree{true};
    for (int i = 0; i < depth; ++i)
        tree = make_condition(not_{}, std::move(tree));
    return tree;
}

// A tree is released one record after the other, never one inside the
// other: far deeper than any limit lets a tree grow, it is dropped, and
// assigned over, on a small stack.
TEST(recursive_wrapper, releases_trees_of_any_depth_on_a_small_stack)
{
    constexpr int depth = 200'000;
    auto first = std::make_unique<conditional_expression>(nested_nots(depth));
    auto second = std::make_unique<conditional_expression>(nested_nots(depth));
    auto third = std::make_unique<conditional_expression>(nested_nots(depth));
    yvo::test::run_on_stack(yvo::test::small_stack_size, [&] {
        first.reset();
        *second = conditional_expression{false};
        const conditional_expression small = nested_nots(3);
        *third = small;
    });
    EXPECT_EQ(second->print(), "false");
    EXPECT_EQ(third->print(), "not not not true");
}

TEST(recursive_wrapper, assignment_keeps_shared_records)
{
    const conditional_expression tree = nested_nots(2);
    conditional_expression copy = tree;
    const auto & record = std::get<condition_unary<not_>>(tree.base());
    EXPECT_TRUE(std::get<condition_unary<not_>>(copy.base()).shares(record));
    copy = copy; // a self-assignment keeps the record
    EXPECT_TRUE(std::get<condition_unary<not_>>(copy.base()).shares(record));
    auto & wrapper = std::get<condition_unary<not_>>(copy.base());
    wrapper = std::move(wrapper);
    EXPECT_TRUE(wrapper.shares(record));
    EXPECT_EQ(record.use_count(), 2);
    copy = true;
    EXPECT_EQ(record.use_count(), 1);
    EXPECT_EQ(tree.print(), "not not true");
}

// Records come from blocks each thread keeps for the sizes it releases: a
// tree made on one thread and dropped on another, then trees of every size
// made again on both, keep their values (under AddressSanitizer a kept
// block is poisoned, so a use after release would fail here).
TEST(recursive_wrapper, records_made_and_dropped_on_different_threads)
{
    constexpr int trees = 300;
    std::vector<conditional_expression> made;
    std::thread maker{[&] {
        for (int i = 0; i < trees; ++i)
            made.push_back(
                make_condition(and_{}, nested_nots(i % 7), conditional_expression{std::int64_t{i}}));
    }};
    maker.join();
    std::thread dropper{[&] {
        made.clear();
        for (int i = 0; i < trees; ++i)
            EXPECT_EQ(nested_nots(i % 3).print(), nested_nots(i % 3).print());
    }};
    dropper.join();
    for (int i = 0; i < trees; ++i) {
        const auto tree = make_condition(or_{}, nested_nots(i % 5), conditional_expression{std::int64_t{i}});
        const auto * junction = get_binary<or_>(tree);
        ASSERT_NE(junction, nullptr);
        EXPECT_EQ(junction->rhs, conditional_expression{std::int64_t{i}});
        EXPECT_EQ(junction->lhs, nested_nots(i % 5));
    }
}

// Lists larger than the kept blocks take blocks of their own, in sizes
// rounded up to a power of two; under AddressSanitizer the room past the size
// asked for is poisoned, so that a list whose block was rounded short fails
// here as it would overwrite its neighbours in a build without the
// sanitizer. Lists grown one by one ask for powers of two anyway: those made
// at their size ask for every other size.
TEST(recursive_wrapper, lists_larger_than_the_kept_blocks_hold_every_value)
{
    for (const std::size_t count : {129u, 130u, 200u, 257u, 1'000u, 3'001u, 70'000u}) {
        SCOPED_TRACE(count);
        variant::record_vector<std::int64_t> grown;
        for (std::size_t k = 0; k < count; ++k)
            grown.push_back(static_cast<std::int64_t>(k));
        variant::record_vector<std::int64_t> sized(count);
        for (std::size_t k = 0; k < count; ++k)
            sized[k] = static_cast<std::int64_t>(count - k);
        variant::record_vector<std::int64_t> copied{sized};
        for (std::size_t k = 0; k < count; ++k) {
            ASSERT_EQ(grown[k], static_cast<std::int64_t>(k));
            ASSERT_EQ(copied[k], static_cast<std::int64_t>(count - k));
        }
    }
}

// The scalable allocator's blocks, which those lists take in a build without
// AddressSanitizer (under it they come from the sanitizer's allocator): each
// holds the bytes asked for and goes back to the allocator it came from.
// This binary hands the scalable heap out of the C library's memory
// (CMakeLists.txt), so a block that never goes back is a leak the sanitizer
// reports at the end of the run.
TEST(recursive_wrapper, the_scalable_blocks_of_large_lists_hold_what_they_are_asked_for)
{
    using blocks = variant::detail::scalable_record_blocks;
    for (const std::size_t bytes :
         {std::size_t{2048}, std::size_t{4096}, std::size_t{65'536}, std::size_t{1} << 21}) {
        SCOPED_TRACE(bytes);
        void * block = blocks::allocate(bytes);
        ASSERT_NE(block, nullptr);
        EXPECT_GE(scalable_msize(block), bytes);
        std::memset(block, 0xA5, bytes);
        EXPECT_EQ(static_cast<unsigned char *>(block)[bytes - 1], 0xA5);
        blocks::free(block);
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
