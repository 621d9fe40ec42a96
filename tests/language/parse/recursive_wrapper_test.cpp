#include "language/conditions/conditional_expression.hpp"
#include "support/small_stack.hpp"

#include <gtest/gtest.h>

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

} // namespace YVO_FILE_ID
} // namespace yvo::query
