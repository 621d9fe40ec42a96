#include "query/prepare/set_trivial_conditions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

conditional_expression x_is(std::int64_t value)
{
    return make_condition(equal{}, identifier{"x"}, value);
}

TEST(set_trivial_conditions, classifies_constants_by_their_root)
{
    struct evaluation_case
    {
        conditional_expression condition;
        evaluation_type expected;
    };
    const std::vector<evaluation_case> cases = {
        {true, evaluation_type::always_true},
        {false, evaluation_type::always_false},
        {std::int64_t{0}, evaluation_type::always_false},
        {std::int64_t{-3}, evaluation_type::always_true},
        {0.0, evaluation_type::always_false},
        {-0.0, evaluation_type::always_false},
        {std::numeric_limits<double>::quiet_NaN(), evaluation_type::evaluate},
        // The int64 NULL is unknown, as NaN is: it keeps no row, and never
        // every row.
        {std::numeric_limits<std::int64_t>::min(), evaluation_type::evaluate},
        {yvo::timespec{0, 0}, evaluation_type::always_false},
        {yvo::timespec{0, 1}, evaluation_type::always_true},
        {x_is(1), evaluation_type::evaluate},
    };
    for (const auto & c : cases)
        EXPECT_EQ(evaluation_of(c.condition), c.expected) << c.condition.print();
}

TEST(set_trivial_conditions, where_the_conditions_end)
{
    const restrict_to_clause none;
    restrict_to_clause restricted;
    restricted.restriction = kernel::restriction_type::last;
    restricted.column = identifier{"x"};
    struct placement_case
    {
        bool asof;
        const restrict_to_clause & restriction;
        bool with_prewhere;
        conditional_expression prewhere, where, post_join;
    };
    const auto both = make_condition(and_{}, x_is(1), x_is(2));
    const std::vector<placement_case> cases = {
        {false, none, false, true, x_is(2), true},        {false, none, true, true, both, true},
        {true, none, false, true, true, x_is(2)},         {true, none, true, true, x_is(1), x_is(2)},
        {true, restricted, true, x_is(1), true, x_is(2)}, {false, restricted, true, x_is(1), x_is(2), true},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        prepared.prewhere = c.with_prewhere ? x_is(1) : conditional_expression{true};
        prepared.where = x_is(2);
        prepared.having = make_condition(or_{}, conditional_expression{true}, x_is(3));
        ASSERT_EQ((set_trivial_conditions{c.asof, c.restriction, prepared}.execute()), yvo_e_ok);
        EXPECT_EQ(prepared.prewhere, c.prewhere);
        EXPECT_EQ(prepared.where, c.where);
        EXPECT_EQ(prepared.post_join_where, c.post_join);
        EXPECT_EQ(prepared.prewhere_evaluation, evaluation_of(c.prewhere));
        EXPECT_EQ(prepared.where_evaluation, evaluation_of(c.where));
        EXPECT_EQ(prepared.post_join_evaluation, evaluation_of(c.post_join));
        EXPECT_EQ(prepared.restrict_to, c.restriction);
        EXPECT_EQ(prepared.having_evaluation, evaluation_type::always_true);
    }
}

TEST(set_trivial_conditions, nothing_to_filter_is_always_true)
{
    prerequest prepared;
    ASSERT_EQ((set_trivial_conditions{false, restrict_to_clause{}, prepared}.execute()), yvo_e_ok);
    for (const auto evaluation : {prepared.prewhere_evaluation, prepared.where_evaluation,
                                  prepared.post_join_evaluation, prepared.having_evaluation})
        EXPECT_EQ(evaluation, evaluation_type::always_true);
    prepared.where = make_condition(minus{}, std::int64_t{2}, std::int64_t{2});
    ASSERT_EQ((set_trivial_conditions{false, restrict_to_clause{}, prepared}.execute()), yvo_e_ok);
    EXPECT_EQ(prepared.where_evaluation, evaluation_type::always_false);
}

} // namespace YVO_FILE_ID
