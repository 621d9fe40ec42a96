#include "column_test_support.hpp"

#include "query_results/columns/column_rounding.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace YVO_FILE_ID {

using namespace column_test;
using yvo::query::op_round;
using yvo::query::rounding_type;

using rounder = column_ptr (*)(const column_ptr &, std::int32_t);

constexpr rounder by_type[] = {op_round<rounding_type::nearest>, op_round<rounding_type::lower>,
                               op_round<rounding_type::upper>, op_round<rounding_type::inward>,
                               op_round<rounding_type::outward>};

struct int_case
{
    rounding_type type;
    std::int32_t decimals;
    double value;
    std::int64_t expected;
};

TEST(column_rounding, to_integers)
{
    const int_case cases[] = {
        {rounding_type::nearest, 0, 2.5, 3},
        {rounding_type::nearest, 0, -2.5, -3},
        {rounding_type::nearest, 0, 0.5, 1},
        {rounding_type::nearest, 0, -0.5, -1},
        {rounding_type::lower, 0, -2.5, -3},
        {rounding_type::upper, 0, -2.5, -2},
        {rounding_type::inward, 0, -2.5, -2},
        {rounding_type::outward, 0, -2.5, -3},
        {rounding_type::inward, 0, -0.4, 0},
        {rounding_type::outward, 0, -0.4, -1},
        {rounding_type::nearest, -2, 1250, 1300},
        {rounding_type::lower, -2, 1250, 1200},
        {rounding_type::inward, -2, 1250, 1200},
        {rounding_type::upper, -2, 1250, 1300},
        {rounding_type::outward, -2, 1250, 1300},
        {rounding_type::nearest, -2, -1250, -1300},
        {rounding_type::lower, -2, -1250, -1300},
        {rounding_type::outward, -2, -1250, -1300},
        {rounding_type::upper, -2, -1250, -1200},
        {rounding_type::inward, -2, -1250, -1200},
        {rounding_type::nearest, -2, 1234.5, 1200},
        {rounding_type::nearest, -30, 3e17, 300000000000000000},
        // Outside int64, infinities and NaN give null; the null is never multiplied.
        {rounding_type::nearest, 0, 1e19, null_int},
        {rounding_type::nearest, 0, -std::numeric_limits<double>::infinity(), null_int},
        {rounding_type::nearest, 0, null_double, null_int},
        {rounding_type::nearest, -1, 1e20, null_int},
        {rounding_type::upper, -2, std::numeric_limits<double>::infinity(), null_int},
    };
    for (const auto & c : cases) {
        const auto result = by_type[static_cast<int>(c.type)](doubles({c.value}), c.decimals);
        EXPECT_EQ(result->value_type, yvo_query_result_int64);
        EXPECT_EQ(values_of<std::int64_t>(result), std::vector<std::int64_t>{c.expected})
            << static_cast<int>(c.type) << " " << c.decimals << " " << c.value;
    }
}

struct double_case
{
    rounding_type type;
    std::int32_t decimals;
    double value;
    double expected;
};

TEST(column_rounding, to_decimals)
{
    const double_case cases[] = {
        {rounding_type::nearest, 2, 1.005, 1.0},
        {rounding_type::nearest, 2, 0.125, 0.13},
        {rounding_type::lower, 2, 0.125, 0.12},
        {rounding_type::nearest, 1, 0.3, 0.30000000000000004},
        {rounding_type::nearest, 1, 1.15, 1.2000000000000002},
        {rounding_type::lower, 1, 1.15, 1.1},
        {rounding_type::nearest, 400, 2.0, std::numeric_limits<double>::infinity()},
        {rounding_type::nearest, 308, -2.0, -std::numeric_limits<double>::infinity()},
    };
    for (const auto & c : cases) {
        const auto result = by_type[static_cast<int>(c.type)](doubles({c.value}), c.decimals);
        EXPECT_EQ(result->value_type, yvo_query_result_double);
        EXPECT_EQ(values_of<double>(result), std::vector<double>{c.expected})
            << static_cast<int>(c.type) << " " << c.decimals << " " << c.value;
    }
}

TEST(column_rounding, kinds_and_nulls)
{
    const auto counts = series<std::int64_t>(yvo_query_result_count, {5, null_int});
    const auto two = op_round<rounding_type::nearest>(counts, 2);
    EXPECT_EQ(two->value_type, yvo_query_result_double);
    EXPECT_EQ(values_of<double>(two)[0], 5.0);
    EXPECT_TRUE(std::isnan(values_of<double>(two)[1]));
    EXPECT_EQ(op_round<rounding_type::nearest>(counts, 0)->value_type, yvo_query_result_int64);
    EXPECT_EQ(op_round<rounding_type::nearest>(ints({}), 2)->value_type, yvo_query_result_double);
    EXPECT_EQ(op_round<rounding_type::nearest>(ints({}), -1)->value_type, yvo_query_result_int64);
    EXPECT_EQ(op_round<rounding_type::nearest>(nullptr, 0)->value_type, yvo_query_result_none);

    // A none column keeps its kind and double storage on every path.
    const auto none = series<double>(yvo_query_result_none, {2.5, 1e30});
    for (std::int32_t decimals : {-1, 0, 1}) {
        const auto r = op_round<rounding_type::nearest>(none, decimals);
        EXPECT_EQ(r->value_type, yvo_query_result_none);
        const auto v = values_of<double>(r);
        EXPECT_EQ(v[0], decimals == 1 ? 2.5 : decimals == 0 ? 3.0 : 0.0) << decimals;
        EXPECT_EQ(std::isnan(v[1]), decimals <= 0) << decimals;
    }

    const auto stamped =
        op_round<rounding_type::lower>(column_of<double>(0, {{7, 1.5}, {3, null_double}}), 0);
    EXPECT_EQ(seconds_of(stamped), (std::vector<std::int64_t>{7, 3}));
    EXPECT_EQ(values_of<std::int64_t>(stamped), (std::vector<std::int64_t>{1, null_int}));
    EXPECT_EQ(stamped->aggregation, yvo::aggregation_type::none);

    for (yvo_query_result_value_type_t kind : {1, 3, 5, 6, 7})
        EXPECT_EQ(code_of([&] { op_round<rounding_type::nearest>(yvo::query::make_result_column(kind), 1); }),
                  yvo_e_incompatible_type)
            << kind;
}

TEST(column_rounding, query_text)
{
    using yvo::query::rounding_text;
    EXPECT_EQ(rounding_text(rounding_type::inward, 0, "x"), "round(x,0,inward)");
    EXPECT_EQ(rounding_text(rounding_type::upper, 2, "x"), "ceil(x,2)");
    EXPECT_EQ(rounding_text(rounding_type::nearest, 0, "x"), "round(x)");
    EXPECT_EQ(rounding_text(rounding_type::lower, -1, "x"), "floor(x,-1)");
    EXPECT_EQ(rounding_text(rounding_type::outward, 3, "x"), "round(x,3,outward)");
}

} // namespace YVO_FILE_ID
