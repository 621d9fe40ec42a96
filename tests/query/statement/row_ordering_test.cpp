#include "query/statement/row_ordering.hpp"

#include "query/support/result_columns.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::query;
using yvo::query::test_support::int64_cell;
using yvo::query::test_support::null_cell;

yvo_point_result_t double_cell(double value)
{
    return {yvo_query_result_double, {std::bit_cast<std::uint64_t>(value), 0}};
}

yvo_point_result_t count_cell(std::uint64_t value)
{
    return {yvo_query_result_count, {value, 0}};
}

yvo_point_result_t time_cell(std::int64_t seconds, std::int64_t nanoseconds)
{
    return {yvo_query_result_timestamp,
            {static_cast<std::uint64_t>(seconds), static_cast<std::uint64_t>(nanoseconds)}};
}

yvo_point_result_t string_cell(const std::string & text)
{
    return {yvo_query_result_string, {reinterpret_cast<std::uint64_t>(text.data()), text.size()}};
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

TEST(compare_points, orders_each_kind)
{
    const double nan = std::nan("");
    const std::string ab = "ab", ab_again = "ab", abc = "abc", b = "b", high = "\xff", low = "\x01";
    const struct
    {
        const char * what;
        yvo_point_result_t a;
        yvo_point_result_t b;
        int expected;
    } cases[] = {
        {"NULL before any value", null_cell(), int64_cell(std::numeric_limits<std::int64_t>::min()), -1},
        {"two NULLs", null_cell(), null_cell(), 0},
        {"kinds by number: double before int64", double_cell(1e300), int64_cell(-5), -1},
        {"int64 signed", int64_cell(-1), int64_cell(0), -1},
        {"count unsigned", count_cell(std::uint64_t{1} << 63), count_cell(1), 1},
        {"timestamp by nanoseconds", time_cell(5, 10), time_cell(5, 9), 1},
        {"timestamp by seconds first", time_cell(-1, 999), time_cell(0, 0), -1},
        {"doubles", double_cell(-0.5), double_cell(2.0), -1},
        {"NaN equals NaN", double_cell(nan), double_cell(-nan), 0},
        {"NaN after every number", double_cell(nan), double_cell(std::numeric_limits<double>::infinity()), 1},
        {"a number before NaN", double_cell(-1e308), double_cell(nan), -1},
        {"a prefix first", string_cell(ab), string_cell(abc), -1},
        {"first differing byte", string_cell(abc), string_cell(b), -1},
        {"bytes unsigned", string_cell(low), string_cell(high), -1},
        {"equal strings", string_cell(ab), string_cell(ab_again), 0},
        {"arrays never decide",
         {yvo_query_result_array_int64, {1, 1}},
         {yvo_query_result_array_int64, {2, 5}},
         0},
    };
    for (const auto & c : cases) {
        EXPECT_EQ(sign(compare_points(c.a, c.b)), c.expected) << c.what;
        EXPECT_EQ(sign(compare_points(c.b, c.a)), -c.expected) << c.what << " (reversed)";
    }
}

TEST(compare_points, is_a_strict_weak_order_with_nan)
{
    // A sort over a mix of numbers and NaNs must end with every NaN after every
    // number, whatever the input order: an order that called NaN equal to
    // everything would leave them scattered (or break the sort).
    std::vector<yvo_point_result_t> cells;
    for (int i = 0; i < 200; ++i)
        cells.push_back(double_cell(i % 7 == 0 ? std::nan("") : double(i % 13) - 6));
    std::mt19937 random{7};
    std::ranges::shuffle(cells, random);
    std::ranges::sort(cells, [](const auto & a, const auto & b) { return compare_points(a, b) < 0; });
    const auto first_nan = std::ranges::find_if(
        cells, [](const auto & c) { return std::isnan(std::bit_cast<double>(c.payload[0])); });
    EXPECT_TRUE(std::all_of(first_nan, cells.end(),
                            [](const auto & c) { return std::isnan(std::bit_cast<double>(c.payload[0])); }));
    EXPECT_TRUE(std::is_sorted(cells.begin(), first_nan, [](const auto & a, const auto & b) {
        return std::bit_cast<double>(a.payload[0]) < std::bit_cast<double>(b.payload[0]);
    }));
}

TEST(compare_rows, first_differing_item_decides_and_desc_negates)
{
    const yvo_point_result_t a[] = {int64_cell(1), int64_cell(2)};
    const yvo_point_result_t b[] = {int64_cell(1), int64_cell(3)};
    const order_stmt ascending[] = {{0, false}, {1, false}};
    const order_stmt descending[] = {{0, false}, {1, true}};
    EXPECT_LT(compare_rows(a, b, ascending), 0);
    EXPECT_GT(compare_rows(a, b, descending), 0);
    EXPECT_EQ(compare_rows(a, b, std::span<const order_stmt>{ascending, 1}), 0);
}

TEST(compare_rows_with_ties, a_group_orders_by_its_extreme_cell)
{
    const std::vector<std::vector<yvo_point_result_t>> rows{
        {null_cell(), int64_cell(5)}, {int64_cell(3), null_cell()}, {null_cell(), null_cell()}};
    const auto ordered = [&](bool descending) {
        std::vector<std::size_t> order{0, 1, 2};
        const order_stmt items[] = {{0, descending}, {1, descending}};
        const std::size_t ties[] = {2};
        std::ranges::stable_sort(order, [&](std::size_t x, std::size_t y) {
            return compare_rows_with_ties(rows[x], rows[y], items, ties) < 0;
        });
        return order;
    };
    EXPECT_EQ(ordered(false), (std::vector<std::size_t>{2, 1, 0})) << "(NULL, NULL), (3, NULL), (NULL, 5)";
    EXPECT_EQ(ordered(true), (std::vector<std::size_t>{0, 1, 2}));

    // Groups of one item compare like compare_rows.
    const yvo_point_result_t a[] = {int64_cell(1), int64_cell(9)};
    const yvo_point_result_t b[] = {int64_cell(1), int64_cell(4)};
    const order_stmt items[] = {{0, false}, {1, true}};
    const std::size_t singles[] = {1, 1};
    EXPECT_EQ(sign(compare_rows_with_ties(a, b, items, singles)), sign(compare_rows(a, b, items)));
}

} // namespace YVO_FILE_ID
