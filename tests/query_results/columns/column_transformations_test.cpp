#include "column_test_support.hpp"

#include "query_results/columns/column_transformations.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace YVO_FILE_ID {

using namespace column_test;
using yvo::transformation_type;
using yvo::query::apply_transformation;
using yvo::query::transformation_parameter;
using parameters = std::vector<transformation_parameter>;

constexpr double nan = null_double;

yvo_error_t thrown_code(const std::function<void()> & action)
{
    try {
        action();
    } catch (yvo_error_t code) {
        return code;
    }
    return yvo_e_ok;
}

parameters count(std::uint64_t n)
{
    return {transformation_parameter{n}};
}

parameters seconds(std::int64_t s, std::int64_t ns = 0)
{
    yvo::time::duration d;
    d.seconds = s;
    d.nanoseconds = ns;
    return {transformation_parameter{d}};
}

std::vector<double> doubles_after(transformation_type type, std::vector<double> values, const parameters & p)
{
    return values_of<double>(apply_transformation(doubles(std::move(values)), type, p));
}

std::vector<std::int64_t> ints_after(transformation_type type, std::vector<std::int64_t> values,
                                     const parameters & p)
{
    return values_of<std::int64_t>(apply_transformation(ints(std::move(values)), type, p));
}

struct double_case
{
    const char * label;
    transformation_type type;
    parameters p;
    std::vector<double> in;
    std::vector<double> out;
};

TEST(column_transformations, double_rows)
{
    const double_case cases[] = {
        {"cumsum", transformation_type::cumulative_sum, {}, {nan, 1, nan, 3}, {nan, 1, 1, 4}},
        {"cumprod", transformation_type::cumulative_product, {}, {nan, 1, nan, 3}, {nan, 1, 1, 3}},
        {"mavg 2", transformation_type::moving_average, count(2), {1, 2, nan, nan, 5}, {1, 1.5, 2, nan, 5}},
        {"msum 2", transformation_type::moving_sum, count(2), {1, 2, 3, nan}, {1, 3, 5, 3}},
        {"mavg beyond rows", transformation_type::moving_average, count(100), {2, 4, nan}, {2, 3, 3}},
        {"mmax 3", transformation_type::moving_max, count(3), {nan, nan, 5, 1, 2, 0}, {nan, nan, 5, 5, 5, 2}},
        {"mmin 2", transformation_type::moving_min, count(2), {3, 1, 4, 5, nan, nan}, {3, 1, 1, 4, 5, nan}},
        {"mmin 1", transformation_type::moving_min, count(1), {3, nan, 1}, {3, nan, 1}},
        {"ema 1", transformation_type::exponential_moving_average, count(1), {1, nan, 5}, {1, 1, 5}},
        {"ema 3", transformation_type::exponential_moving_average, count(3), {2, 4}, {2, 3}},
        {"macd", transformation_type::macd, {}, {10, nan}, {0, 0}},
        {"macd 0 0",
         transformation_type::macd,
         parameters{transformation_parameter{std::uint64_t{0}}, transformation_parameter{std::uint64_t{0}}},
         {1, 5},
         {0, 0}},
        {"rsi 2", transformation_type::rsi, count(2), {1, 2, 1, 2, 3}, {nan, nan, 50, 75, 87.5}},
        {"rsi rising", transformation_type::rsi, count(2), {1, 2, 3, 4}, {nan, nan, nan, nan}},
        {"rsi nulls",
         transformation_type::rsi,
         count(5),
         {5, nan, 4, nan, 6},
         {nan, nan, 0, 0, 100.0 - 100.0 / 3.0}},
        {"rsi last only", transformation_type::rsi, {}, {nan, nan, 3}, {nan, nan, nan}},
        {"rsi 0", transformation_type::rsi, count(0), {nan, 1, 2, 1}, {nan, nan, nan, nan}},
        {"all null", transformation_type::moving_sum, count(2), {nan, nan}, {nan, nan}},
    };
    for (const auto & c : cases)
        expect_same_doubles(doubles_after(c.type, c.in, c.p), c.out, c.label);
}

struct int_case
{
    const char * label;
    transformation_type type;
    parameters p;
    std::vector<std::int64_t> in;
    std::vector<std::int64_t> out;
};

TEST(column_transformations, int64_rows)
{
    constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max();
    const int_case cases[] = {
        {"mavg", transformation_type::moving_average, count(2), {-4, -2, -3}, {-4, -3, -2}},
        {"cumsum wraps", transformation_type::cumulative_sum, {}, {big, 2}, {big, null_int + 1}},
        {"ema truncates",
         transformation_type::exponential_moving_average,
         count(3),
         {1, 2, null_int},
         {1, 1, 1}},
        {"macd",
         transformation_type::macd,
         parameters{transformation_parameter{std::uint64_t{1}}},
         {0, 10},
         {0, 9}},
        {"rsi 2", transformation_type::rsi, count(2), {1, 2, 1, 2, 3}, {null_int, null_int, 50, 50, 50}},
        // No period: null rows from the first value on, never a division by 0.
        {"rsi 0",
         transformation_type::rsi,
         count(0),
         {null_int, 1, 2, 1},
         {null_int, null_int, null_int, null_int}},
        // Changes across the whole range neither overflow nor trap.
        {"rsi extremes",
         transformation_type::rsi,
         count(1),
         {big, null_int + 1, big, null_int + 1},
         {null_int, 0, 0, 0}},
        {"rsi period 1", transformation_type::rsi, count(1), {1, 3, 2, 2}, {null_int, null_int, 0, 0}},
        {"mmax", transformation_type::moving_max, count(2), {5, 1, 2}, {5, 5, 2}},
    };
    for (const auto & c : cases)
        EXPECT_EQ(ints_after(c.type, c.in, c.p), c.out) << c.label;
}

TEST(column_transformations, parameters_and_kinds)
{
    struct code_case
    {
        transformation_type type;
        parameters p;
        yvo_error_t code;
    };
    const parameters two_counts{transformation_parameter{std::uint64_t{1}},
                                transformation_parameter{std::uint64_t{2}}};
    const parameters three_counts{transformation_parameter{std::uint64_t{1}},
                                  transformation_parameter{std::uint64_t{2}},
                                  transformation_parameter{std::uint64_t{3}}};
    const code_case cases[] = {
        {transformation_type::none, {}, yvo_e_internal_local},
        {static_cast<transformation_type>(10), {}, yvo_e_internal_local},
        {transformation_type::moving_average, {}, yvo_e_internal_local},
        {transformation_type::moving_average, two_counts, yvo_e_internal_local},
        {transformation_type::moving_sum, {transformation_parameter{std::string{"x"}}}, yvo_e_internal_local},
        {transformation_type::moving_average, count(0), yvo_e_invalid_argument},
        {transformation_type::exponential_moving_average, count(0), yvo_e_invalid_argument},
        {transformation_type::macd, three_counts, yvo_e_invalid_query},
        {transformation_type::macd, seconds(1), yvo_e_invalid_query},
        {transformation_type::rsi, two_counts, yvo_e_invalid_query},
        {transformation_type::rsi, {transformation_parameter{std::string{"x"}}}, yvo_e_invalid_query},
        {transformation_type::exponential_moving_average, seconds(1), yvo_e_internal_local},
        {transformation_type::moving_sum, seconds(0), yvo_e_invalid_argument},
        {transformation_type::moving_sum, seconds(-1), yvo_e_invalid_argument},
        {transformation_type::moving_sum, seconds(0, -5), yvo_e_invalid_argument},
        {transformation_type::cumulative_sum, {transformation_parameter{std::string{"ignored"}}}, yvo_e_ok},
    };
    for (const auto & c : cases)
        EXPECT_EQ(thrown_code([&] {
                      apply_transformation(doubles({1, 2}), c.type, c.p);
                  }),
                  c.code)
            << static_cast<int>(c.type);

    // A zero count fails before the rows are looked at; a duration with the
    // exponential average only once there are rows.
    EXPECT_EQ(
        thrown_code([] { apply_transformation(doubles({}), transformation_type::moving_average, count(0)); }),
        yvo_e_invalid_argument);
    EXPECT_EQ(thrown_code([] {
                  apply_transformation(doubles({}), transformation_type::exponential_moving_average,
                                       seconds(1));
              }),
              yvo_e_ok);
    // One day minus one second: each part is judged on its own.
    yvo::time::duration day_less_a_second;
    day_less_a_second.days = 1;
    day_less_a_second.seconds = -1;
    EXPECT_EQ(thrown_code([&] {
                  apply_transformation(doubles({1}), transformation_type::moving_sum,
                                       parameters{transformation_parameter{day_less_a_second}});
              }),
              yvo_e_invalid_argument);

    for (const auto & column : {strings({"a"}), series<yvo::timespec>(yvo_query_result_timestamp, {{1, 0}})})
        EXPECT_EQ(thrown_code([&] { apply_transformation(column, transformation_type::cumulative_sum, {}); }),
                  yvo_e_incompatible_type);
    EXPECT_THROW(
        apply_transformation(doubles({1}), transformation_type::moving_sum, count(std::uint64_t{1} << 61)),
        std::length_error);
    // A count far beyond the rows needs no room beyond them.
    expect_same_doubles(doubles_after(transformation_type::moving_sum, {1, 2}, count(std::uint64_t{1} << 60)),
                        {1, 3}, "huge count");
}

TEST(column_transformations, copies_and_keeps_the_input)
{
    const auto input = doubles({1, 2, 3});
    const auto output = apply_transformation(input, transformation_type::cumulative_sum, {});
    EXPECT_NE(output, input);
    EXPECT_EQ(values_of<double>(input), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(values_of<double>(output), (std::vector<double>{1, 3, 6}));
    EXPECT_EQ(seconds_of(output), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(output->value_type, yvo_query_result_double);
    // A failed transformation leaves the input as it was.
    EXPECT_EQ(thrown_code([&] { apply_transformation(input, transformation_type::none, {}); }),
              yvo_e_internal_local);
    EXPECT_EQ(values_of<double>(input), (std::vector<double>{1, 2, 3}));
}

column_ptr timed(std::vector<std::pair<std::int64_t, double>> points)
{
    return column_of<double>(yvo_query_result_double, std::move(points));
}

TEST(column_transformations, windows_over_a_duration)
{
    const auto sums = apply_transformation(timed({{0, 1}, {5, 2}, {10, 3}, {15, 4}}),
                                           transformation_type::moving_sum, seconds(10));
    EXPECT_EQ(values_of<double>(sums), (std::vector<double>{1, 3, 5, 7}));

    // Rows that share a timestamp share a window.
    const auto same_time = apply_transformation(timed({{0, 1}, {3, 2}, {3, 6}}),
                                                transformation_type::moving_average, seconds(2));
    EXPECT_EQ(values_of<double>(same_time), (std::vector<double>{1, 2, 4}));

    // A gap of a span or more empties the window: a null row after it stays null.
    for (const auto type : {transformation_type::moving_average, transformation_type::moving_sum,
                            transformation_type::moving_min, transformation_type::moving_max}) {
        const auto gap = apply_transformation(timed({{0, 1}, {20, nan}, {21, 4}}), type, seconds(10));
        expect_same_doubles(values_of<double>(gap), {1, nan, 4}, "gap");
    }

    const auto maxima =
        apply_transformation(timed({{0, 5}, {6, 1}, {12, 2}}), transformation_type::moving_max, seconds(10));
    EXPECT_EQ(values_of<double>(maxima), (std::vector<double>{5, 5, 2}));
    const auto minima = apply_transformation(timed({{0, 1}, {1, 3}, {2, 2}, {4, nan}, {6, 9}}),
                                             transformation_type::moving_min, seconds(3));
    expect_same_doubles(values_of<double>(minima), {1, 1, 1, 2, 9}, "minima");

    // A month is 2629746 seconds, whatever the month.
    yvo::time::duration month;
    month.months = 1;
    const auto monthly =
        apply_transformation(timed({{0, 1}, {2629745, 2}, {2629746, 4}}), transformation_type::moving_sum,
                             parameters{transformation_parameter{month}});
    EXPECT_EQ(values_of<double>(monthly), (std::vector<double>{1, 3, 6}));

    const auto integers =
        apply_transformation(column_of<std::int64_t>(yvo_query_result_int64, {{0, -4}, {1, -3}}),
                             transformation_type::moving_average, seconds(5));
    EXPECT_EQ(values_of<std::int64_t>(integers), (std::vector<std::int64_t>{-4, -3}));
}

} // namespace YVO_FILE_ID
