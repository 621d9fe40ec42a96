#include "query/select/partial_having.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace yvo::query::detail {
namespace YVO_FILE_ID {

conditional_expression aggregate(aggregation_type type, const char * column = "x")
{
    return make_condition(aggregation_op{type}, conditional_expression{identifier{column}});
}

conditional_expression number(std::int64_t value)
{
    return conditional_expression{value};
}

std::optional<conditional_expression> partial(const conditional_expression & condition)
{
    return partial_having_visitor{}(condition);
}

TEST(partial_having, keeps_comparisons_that_a_partial_aggregate_can_decide)
{
    using t = aggregation_type;
    struct row
    {
        const char * text;
        conditional_expression condition;
        bool kept;
    };
    const row rows[] = {
        {"min(x) < 5", make_condition(less{}, aggregate(t::min), number(5)), true},
        {"abs_min(x) <= 5", make_condition(less_equal{}, aggregate(t::abs_min), number(5)), true},
        {"max(x) < 5", make_condition(less{}, aggregate(t::max), number(5)), false},
        {"5 < max(x)", make_condition(less{}, number(5), aggregate(t::max)), true},
        {"max(x) > 5", make_condition(greater{}, aggregate(t::max), number(5)), true},
        {"count(x) >= 10", make_condition(greater_equal{}, aggregate(t::count), number(10)), true},
        {"sum(x) > 10", make_condition(greater{}, aggregate(t::sum), number(10)), false},
        {"sum_of_abs_changes(x) > 1", make_condition(greater{}, aggregate(t::sum_of_abs_changes), number(1)),
         true},
        {"max(x) = 5", make_condition(equal{}, aggregate(t::max), number(5)), false},
        {"NOT (x IS NULL)",
         make_condition(not_{}, make_condition(is_null{}, conditional_expression{identifier{"x"}})), true},
        {"NOT (max(x) > 5)", make_condition(not_{}, make_condition(greater{}, aggregate(t::max), number(5))),
         false},
        {"x", conditional_expression{identifier{"x"}}, true},
    };
    for (const row & r : rows) {
        const auto result = partial(r.condition);
        EXPECT_EQ(result.has_value(), r.kept) << r.text;
        if (result) {
            EXPECT_EQ(*result, r.condition) << r.text;
        }
    }
}

// Neither AND nor OR is sent in part: one side of an OR is stricter than the
// OR, and a group that passes by the other side would be lost.
TEST(partial_having, and_and_or_need_both_sides)
{
    using t = aggregation_type;
    const auto max_above = make_condition(greater{}, aggregate(t::max), number(5));
    const auto avg_above = make_condition(greater{}, aggregate(t::arithmetic_mean), number(1));
    const auto count_above = make_condition(greater{}, aggregate(t::count), number(2));
    EXPECT_FALSE(partial(make_condition(and_{}, max_above, avg_above)));
    EXPECT_FALSE(partial(make_condition(or_{}, max_above, avg_above)));
    EXPECT_FALSE(partial(make_condition(or_{}, avg_above, max_above)));
    EXPECT_FALSE(partial(make_condition(or_{}, avg_above, avg_above)));
    EXPECT_FALSE(partial(make_condition(and_{}, make_condition(or_{}, max_above, avg_above), count_above)));
    EXPECT_EQ(partial(make_condition(and_{}, max_above, count_above)),
              make_condition(and_{}, max_above, count_above));
    EXPECT_EQ(partial(make_condition(or_{}, max_above, count_above)),
              make_condition(or_{}, max_above, count_above));
}

TEST(partial_having, a_kept_comparison_shares_the_input_subtree)
{
    const auto max_above = make_condition(greater{}, aggregate(aggregation_type::max), number(5));
    const auto kept = partial(max_above);
    ASSERT_TRUE(kept);
    EXPECT_EQ(&get_binary<greater>(*kept)->lhs, &get_binary<greater>(max_above)->lhs);
}

TEST(partial_having, unary_wrappers_rebuild_over_a_visited_operand)
{
    const auto wrapped = make_condition(negation{}, conditional_expression{identifier{"x"}});
    EXPECT_EQ(partial(wrapped), wrapped);
    const auto over_sum = make_condition(negation{}, make_condition(plus{}, number(1), number(2)));
    EXPECT_FALSE(partial(over_sum));
}

} // namespace YVO_FILE_ID
} // namespace yvo::query::detail
