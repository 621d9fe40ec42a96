#include "column_test_support.hpp"

#include "query_results/columns/column_math.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace YVO_FILE_ID {

using namespace column_test;
using namespace yvo::query;

column_ptr constant(double v)
{
    auto column = make_result_column(yvo_query_result_double);
    std::get<storage<double>>(column->storage).push_back(yvo::timespec::null(), v);
    return column;
}

column_ptr log_of(const column_ptr & c)
{
    return op_logn(c);
}
column_ptr exp_of(const column_ptr & c)
{
    return op_exp(c);
}

struct math_case
{
    const char * name;
    std::function<column_ptr()> run;
    std::vector<double> expected;
};

TEST(column_math, points)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double third = std::bit_cast<double>(std::uint64_t{0x3FD5555555555555});
    const math_case cases[] = {
        {"ln of counts",
         [] {
             return op_logn(series<std::int64_t>(4, {1, null_int}));
         },
         {0.0, null_double}},
        {"ln domain",
         [&] {
             return op_logn(doubles({0.0, -1.0, inf}));
         },
         {-inf, null_double, inf}},
        {"exp",
         [&] {
             return op_exp(doubles({-inf, 710.0, null_double}));
         },
         {0.0, inf, null_double}},
        {"log 1000 base 10",
         [] { return op_logarithm(doubles({1000.0}), constant(10.0)); },
         {2.9999999999999996}},
        {"log 8 base 2", [] { return op_logarithm(doubles({8.0}), constant(2.0)); }, {3.0}},
        {"log ints", [] { return op_logarithm(ints({2}), ints({4})); }, {0.5}},
        {"log base 1",
         [] {
             return op_logarithm(doubles({2.0, 0.5, 1.0}), constant(1.0));
         },
         {inf, -inf, null_double}},
        {"power ints",
         [] {
             return op_power(ints({2, 2}), ints({3, -1}));
         },
         {8.0, 0.5}},
        {"power zero", [] { return op_power(doubles({0.0}), ints({-1})); }, {inf}},
        // power(x, 1/3) is the power function's: no value below zero.
        {"power of a third of negative",
         [&] { return op_power(doubles({-8.0}), constant(third)); },
         {null_double}},
        {"power of a half of -inf", [&] { return op_power(doubles({-inf}), constant(0.5)); }, {inf}},
        // cbrt and sqrt are the roots: a cube root of every number, a square
        // root of none below zero, -inf included.
        {"cube roots",
         [&] {
             return op_cube_root(
                 doubles({-8.0, 27.0, -27.0, 64.0, 1000.0, -inf, inf, -0.0, 0.001, null_double}));
         },
         {-2.0, 3.0, -3.0, 4.0, 10.0, -inf, inf, -0.0, 0.1, null_double}},
        {"cube roots of ints",
         [] {
             return op_cube_root(ints({-125, 1, null_int}));
         },
         {-5.0, 1.0, null_double}},
        {"square roots",
         [&] {
             return op_square_root(doubles({4.0, -4.0, -inf, inf, -0.0, 2.0, null_double}));
         },
         {2.0, null_double, null_double, inf, -0.0, std::sqrt(2.0), null_double}},
        {"null base", [] { return op_power(doubles({null_double}), constant(0.0)); }, {null_double}},
        {"one to any", [] { return op_power(doubles({1.0}), constant(1e300)); }, {1.0}},
        {"precision",
         [] { return op_power(ints({(std::int64_t{1} << 53) + 1}), ints({1})); },
         {9007199254740992.0}},
    };
    for (const auto & c : cases) {
        const auto result = c.run();
        EXPECT_EQ(result->value_type, yvo_query_result_double) << c.name;
        expect_same_doubles(values_of<double>(result), c.expected, c.name);
    }
}

TEST(column_math, kinds_and_shapes)
{
    const auto at5 = column_of<double>(0, {{5, 100.0}});
    const auto one = op_logarithm(at5, constant(10.0));
    EXPECT_EQ(seconds_of(one), std::vector<std::int64_t>{5});
    EXPECT_EQ(values_of<double>(one), std::vector<double>{2.0});
    EXPECT_EQ(seconds_of(op_logarithm(at5, doubles({10.0, 100.0, 1000.0}))),
              (std::vector<std::int64_t>{1, 2, 3}));

    EXPECT_EQ(op_logn(series<double>(-1, {1.0}))->value_type, yvo_query_result_none);
    EXPECT_EQ(op_exp(nullptr)->value_type, yvo_query_result_none);
    EXPECT_EQ(op_power(nullptr, doubles({}))->value_type, yvo_query_result_none);
    for (yvo_query_result_value_type_t kind : {1, 3, 5, 6, 10}) {
        const auto bad = make_result_column(kind);
        EXPECT_EQ(code_of([&] { op_logn(bad); }), yvo_e_incompatible_type) << kind;
        EXPECT_EQ(code_of([&] { op_exp(bad); }), yvo_e_incompatible_type) << kind;
        EXPECT_EQ(code_of([&] { op_power(bad, doubles({1.0})); }), yvo_e_incompatible_type) << kind;
        EXPECT_EQ(code_of([&] { op_power(nullptr, bad); }), yvo_e_incompatible_type) << kind;
    }
    EXPECT_EQ(code_of([] { op_power(make_result_column(3), make_result_column(3)); }),
              yvo_e_incompatible_type);
}

} // namespace YVO_FILE_ID
