#include "column_test_support.hpp"

#include "query_results/columns/column_arithmetic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace YVO_FILE_ID {

using namespace column_test;
using yvo::query::operator+;
using yvo::query::operator-;
using yvo::query::operator*;
using yvo::query::operator/;
using yvo::query::operator%;
using yvo::query::operator&;

using binary = column_ptr (*)(const column_ptr &, const column_ptr &);

column_ptr plus(const column_ptr & l, const column_ptr & r)
{
    return l + r;
}
column_ptr minus(const column_ptr & l, const column_ptr & r)
{
    return l - r;
}
column_ptr times(const column_ptr & l, const column_ptr & r)
{
    return l * r;
}
column_ptr divide(const column_ptr & l, const column_ptr & r)
{
    return l / r;
}
column_ptr modulus(const column_ptr & l, const column_ptr & r)
{
    return l % r;
}
column_ptr bit_and(const column_ptr & l, const column_ptr & r)
{
    return l & r;
}

struct int_case
{
    const char * name;
    binary op;
    std::vector<std::int64_t> left;
    std::vector<std::int64_t> right;
    std::vector<std::int64_t> expected;
};

TEST(column_arithmetic, integer_points)
{
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const int_case cases[] = {
        {"times", times, {7, -7}, {2, 2}, {14, -14}},
        {"divide", divide, {7, -7, 7, -7}, {2, 2, -2, -2}, {3, -3, -3, 3}},
        {"modulus", modulus, {7, -7, 7, -7, 7}, {2, 2, -2, -2, 4}, {1, -1, 1, -1, 3}},
        {"divide by zero", divide, {1, 5}, {0, 0}, {null_int, null_int}},
        {"modulus by zero", modulus, {5}, {0}, {null_int}},
        {"null operand", times, {null_int, 3}, {2, null_int}, {null_int, null_int}},
        {"plus wraps to null", plus, {max}, {1}, {null_int}},
        {"minus wraps", minus, {null_int + 1}, {2}, {max}},
        {"product wraps", times, {std::int64_t{1} << 62, std::int64_t{1} << 62}, {2, 4}, {null_int, 0}},
        {"and", bit_and, {12, null_int + 1}, {10, null_int + 2}, {8, null_int}},
    };
    for (const auto & c : cases) {
        const auto result = c.op(ints(c.left), ints(c.right));
        EXPECT_EQ(result->value_type, yvo_query_result_int64) << c.name;
        EXPECT_EQ(result->aggregation, yvo::aggregation_type::none) << c.name;
        EXPECT_EQ(values_of<std::int64_t>(result), c.expected) << c.name;
    }
}

struct double_case
{
    const char * name;
    binary op;
    column_ptr left;
    column_ptr right;
    std::vector<double> expected;
};

TEST(column_arithmetic, double_points)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double_case cases[] = {
        {"ieee remainder",
         modulus,
         doubles({7.0, -7.0, 5.0, 7.0, 6.5, 7.0}),
         doubles({4.0, 4.0, 2.0, 2.0, 2.0, -4.0}),
         {-1.0, 1.0, 1.0, -1.0, 0.5, -1.0}},
        {"int by double remainder", modulus, ints({7}), doubles({4.0}), {-1.0}},
        {"zero divisors", divide, doubles({1.0, 1.0}), doubles({0.0, -0.0}), {null_double, null_double}},
        {"double by int zero", divide, doubles({1.0}), ints({0}), {null_double}},
        {"double modulus zero", modulus, doubles({5.0}), doubles({0.0}), {null_double}},
        {"promotion", divide, ints({7}), doubles({2.0}), {3.5}},
        {"overflow to inf",
         times,
         doubles({1e308, inf, 5.0}),
         doubles({10.0, 0.0, inf}),
         {inf, null_double, inf}},
        {"quotient by inf", divide, doubles({5.0}), doubles({inf}), {0.0}},
        {"inf remainder", modulus, doubles({inf}), doubles({3.0}), {null_double}},
        {"precision", times, ints({(std::int64_t{1} << 53) + 1}), doubles({1.0}), {9007199254740992.0}},
        {"int null in double", plus, ints({null_int, 1}), doubles({1.0, 2.0}), {null_double, 3.0}},
        {"inf sum", plus, doubles({inf}), doubles({-1.0}), {inf}},
    };
    for (const auto & c : cases) {
        const auto result = c.op(c.left, c.right);
        EXPECT_EQ(result->value_type, yvo_query_result_double) << c.name;
        expect_same_doubles(values_of<double>(result), c.expected, c.name);
    }
}

TEST(column_arithmetic, broadcasts_of_zero_divisor)
{
    EXPECT_EQ(values_of<std::int64_t>(ints({4, 6, 8}) / ints({0})),
              (std::vector<std::int64_t>{null_int, null_int, null_int}));
    EXPECT_EQ(values_of<std::int64_t>(ints({12}) / ints({3, 0, 4})),
              (std::vector<std::int64_t>{4, null_int, 3}));
    EXPECT_EQ(seconds_of(ints({12}) / ints({3, 0, 4})), (std::vector<std::int64_t>{1, 2, 3}));
}

struct kind_case
{
    yvo_query_result_value_type_t left;
    yvo_query_result_value_type_t right;
    yvo_query_result_value_type_t expected; // 99: refused
};

column_ptr empty_of(yvo_query_result_value_type_t kind)
{
    return yvo::query::make_result_column(kind);
}

TEST(column_arithmetic, result_kinds)
{
    const kind_case cases[] = {
        {4, 4, 4},   {4, 2, 2},  {2, 4, 2},  {2, 0, 0},   {0, 4, 0},  {-1, 2, -1},
        {0, -1, -1}, {3, 2, 99}, {5, 5, 99}, {-1, 1, 99}, {1, 1, 99}, {6, 6, 99},
    };
    for (binary op : {plus, minus, times, divide, modulus}) {
        for (const auto & c : cases) {
            if (c.expected == 99) {
                EXPECT_EQ(code_of([&] { op(empty_of(c.left), empty_of(c.right)); }), yvo_e_incompatible_type)
                    << c.left << " " << c.right;
            } else {
                EXPECT_EQ(op(empty_of(c.left), empty_of(c.right))->value_type, c.expected)
                    << c.left << " " << c.right;
            }
        }
    }
    // Strings have no point function even though the kind rule lets equal kinds pass.
    EXPECT_EQ(code_of([] { strings({"a"}) + strings({"b"}); }), yvo_e_incompatible_type);
    EXPECT_EQ(code_of([] { empty_of(5) + empty_of(5); }), yvo_e_incompatible_type);
    // Timestamps add and subtract only with timestamps, and not with none.
    EXPECT_EQ(code_of([] { empty_of(3) * empty_of(3); }), yvo_e_incompatible_type);
    EXPECT_EQ(code_of([] { empty_of(3) + empty_of(2); }), yvo_e_incompatible_type);
    EXPECT_EQ(code_of([] { empty_of(3) + empty_of(-1); }), yvo_e_incompatible_type);
    EXPECT_EQ((empty_of(3) - empty_of(3))->value_type, yvo_query_result_timestamp);
    // And refuses doubles and none, a missing operand included.
    EXPECT_EQ(code_of([] { empty_of(0) & empty_of(2); }), yvo_e_incompatible_type);
    EXPECT_EQ(code_of([] { column_ptr{} & empty_of(2); }), yvo_e_incompatible_type);
    EXPECT_EQ((empty_of(4) & empty_of(4))->value_type, yvo_query_result_count);
    EXPECT_EQ((empty_of(4) & empty_of(2))->value_type, yvo_query_result_int64);
    EXPECT_EQ((column_ptr{} + column_ptr{})->value_type, yvo_query_result_none);
}

TEST(column_arithmetic, timestamp_sums_and_spans)
{
    struct stamp_case
    {
        yvo::timespec a;
        bool add;
        yvo::timespec b;
        yvo::timespec expected;
    };
    const stamp_case cases[] = {
        {{1, 600'000'000}, true, {2, 700'000'000}, {4, 300'000'000}},
        {{5, 100}, false, {3, 200}, {1, 999'999'900}},
        {{5, 0}, false, {7, 0}, {0, 0}},
        {{5, 100}, false, {5, 200}, {0, 0}},
        {yvo::timespec::null(), true, {1, 0}, yvo::timespec::null()},
    };
    for (const auto & c : cases) {
        const auto l = column_of<yvo::timespec>(3, {{1, c.a}});
        const auto r = column_of<yvo::timespec>(3, {{1, c.b}});
        const auto result = c.add ? l + r : l - r;
        EXPECT_EQ(values_of<yvo::timespec>(result), std::vector<yvo::timespec>{c.expected})
            << c.a.tv_sec << " " << c.b.tv_sec;
    }
}

TEST(column_arithmetic, pairing_shapes)
{
    // Two single points with differing timestamps meet at the null timestamp.
    auto single = [](std::int64_t t, std::int64_t v) { return column_of<std::int64_t>(2, {{t, v}}); };
    auto r = single(10, 1) + single(20, 2);
    ASSERT_EQ(values_of<std::int64_t>(r), std::vector<std::int64_t>{3});
    EXPECT_TRUE(std::get<storage<std::int64_t>>(r->storage).timestamps[0].is_null());
    auto null_stamp = column_of<std::int64_t>(2, {});
    std::get<storage<std::int64_t>>(null_stamp->storage).push_back(yvo::timespec::null(), 5);
    EXPECT_EQ(seconds_of(single(10, 1) + null_stamp), std::vector<std::int64_t>{10});
    EXPECT_EQ(seconds_of(null_stamp + single(10, 1)), std::vector<std::int64_t>{10});
    EXPECT_EQ(seconds_of(single(10, 1) + single(10, 1)), std::vector<std::int64_t>{10});

    // Broadcast against no points gives no points.
    EXPECT_EQ((single(1, 1) + ints({}))->size(), 0u);
    EXPECT_EQ((ints({}) + single(1, 1))->size(), 0u);

    // The merge: unmatched points become null, unmatched nulls disappear.
    const auto left = column_of<std::int64_t>(2, {{1, 1}, {2, 2}, {4, 4}});
    const auto right = column_of<std::int64_t>(2, {{2, 20}, {3, 30}, {4, 40}});
    EXPECT_EQ(seconds_of(left + right), (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(values_of<std::int64_t>(left + right), (std::vector<std::int64_t>{null_int, 22, null_int, 44}));
    const auto left_null = column_of<std::int64_t>(2, {{1, null_int}, {2, 2}, {4, 4}});
    EXPECT_EQ(seconds_of(left_null + right), (std::vector<std::int64_t>{2, 3, 4}));

    // A missing operand against two doubles: nulls where the doubles are set.
    const auto d = column_of<double>(0, {{1, 1.0}, {2, null_double}, {3, 3.0}});
    const auto merged = column_ptr{} + d;
    EXPECT_EQ(merged->value_type, yvo_query_result_none);
    EXPECT_EQ(seconds_of(merged), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ((column_ptr{} + doubles({1.0}))->size(), 0u);
}

// A NULL on either side gives NULL, whatever the operator and whichever
// side it stands on.
TEST(column_arithmetic, null_on_either_side_gives_null_for_every_operator)
{
    const struct
    {
        const char * name;
        binary op;
    } int_ops[] = {{"+", plus}, {"-", minus}, {"*", times}, {"/", divide}, {"%", modulus}, {"&", bit_and}};
    for (const auto & [name, op] : int_ops) {
        EXPECT_EQ(values_of<std::int64_t>(op(ints({3, 3}), ints({null_int, 2}))).front(), null_int)
            << "3 " << name;
        EXPECT_EQ(values_of<std::int64_t>(op(ints({null_int, 3}), ints({3, 2}))).front(), null_int)
            << name << " 3";
        if (op == bit_and) continue;
        const std::vector<double> nulls{null_double, null_double};
        expect_same_doubles(values_of<double>(op(doubles({3.0, null_double}), doubles({null_double, 3.0}))),
                            nulls, name);
        expect_same_doubles(values_of<double>(op(ints({3, null_int}), doubles({null_double, 3.0}))), nulls,
                            name);
        expect_same_doubles(values_of<double>(op(doubles({3.0, null_double}), ints({null_int, 3}))), nulls,
                            name);
    }
    const auto null_stamp = yvo::timespec::null();
    for (const bool add : {true, false}) {
        for (const bool null_left : {true, false}) {
            const auto l = column_of<yvo::timespec>(3, {{1, null_left ? null_stamp : yvo::timespec{5, 7}}});
            const auto r = column_of<yvo::timespec>(3, {{1, null_left ? yvo::timespec{5, 7} : null_stamp}});
            EXPECT_EQ(values_of<yvo::timespec>(add ? l + r : l - r), std::vector<yvo::timespec>{null_stamp})
                << (add ? "+" : "-") << (null_left ? " null left" : " null right");
        }
    }
}

TEST(column_arithmetic, negation)
{
    EXPECT_EQ(values_of<std::int64_t>(-ints({5, null_int, -3})),
              (std::vector<std::int64_t>{-5, null_int, 3}));
    const auto counts = series<std::int64_t>(yvo_query_result_count, {2});
    EXPECT_EQ((-counts)->value_type, yvo_query_result_int64);
    const auto negated = values_of<double>(-doubles({0.0, -0.0, null_double}));
    EXPECT_TRUE(std::signbit(negated[0]));
    EXPECT_FALSE(std::signbit(negated[1]));
    EXPECT_TRUE(std::isnan(negated[2]));
    EXPECT_EQ((-column_ptr{})->value_type, yvo_query_result_none);
    EXPECT_EQ(code_of([] { -empty_of(3); }), yvo_e_incompatible_type);
    EXPECT_EQ(code_of([] { -strings({"a"}); }), yvo_e_incompatible_type);
}

} // namespace YVO_FILE_ID
