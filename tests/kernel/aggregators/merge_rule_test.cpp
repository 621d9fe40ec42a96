#include "kernel/aggregators/aggregator.hpp"
#include "log/logger.hpp"
#include "log/record_collector.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <variant>

namespace yvo::aggregation {
namespace YVO_FILE_ID {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

yvo::timespec at(std::int64_t s, std::int64_t ns = 0)
{
    return {s, ns};
}

shared_buffer bytes(std::string_view text)
{
    return make_shared_buffer(yvo::slice{text});
}

// Counts the records of a merge while a logger with a callback is installed.
class merge_rule : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        log::init_logger(log::level::error, std::chrono::hours{1});
        log::add_log_callback(log::test_support::record_collector::collect, &collector_);
    }
    void TearDown() override { log::release_logger(); }

    std::vector<std::string> messages()
    {
        log::flush();
        return collector_.messages();
    }

    log::test_support::record_collector collector_;
};

const partial_result empty{};
const partial_result invalid{invalid_result{}};
const partial_result counted{count_result{4}};

TEST_F(merge_rule, empties_and_own_results)
{
    const max_aggregator max;
    const partial_result own{data_point<double>{at(1), 2.0, 1}};
    EXPECT_EQ(max.merge_results(empty, empty).index(), 0u);
    EXPECT_EQ(max.merge_results(own, empty), own);
    EXPECT_EQ(max.merge_results(empty, own), own);
    for (const auto & other : {invalid, counted}) {
        EXPECT_EQ(max.merge_results(own, other).index(), 2u);
        EXPECT_EQ(max.merge_results(other, own).index(), 2u);
        EXPECT_EQ(max.merge_results(other, other).index(), 2u);
    }
    // Own results of different alternatives never convert.
    const partial_result integer{data_point<std::int64_t>{at(1), 2, 1}};
    EXPECT_EQ(max.merge_results(own, integer).index(), 2u);
    EXPECT_EQ(max.merge_results(integer, own).index(), 2u);
    EXPECT_TRUE(messages().empty());
}

TEST_F(merge_rule, data_points_that_are_not_own_merge_only_when_identical)
{
    const max_aggregator max;
    const partial_result a{data_point<shared_buffer>{at(1), bytes("ab"), 2}};
    const partial_result same{data_point<shared_buffer>{at(9), bytes("ab"), 7}};
    const partial_result other{data_point<shared_buffer>{at(1), bytes("ac"), 2}};
    EXPECT_EQ(max.merge_results(a, same), a);
    EXPECT_EQ(std::get<data_point<shared_buffer>>(max.merge_results(a, same).as_variant()).count, 2u);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(max.merge_results(a, other).index(), 2u);
    EXPECT_EQ(messages(), std::vector<std::string>{"different data point values while aggregating"});
    // Against an empty result, a foreign data point fails on either side.
    EXPECT_EQ(max.merge_results(a, empty).index(), 2u);
    EXPECT_EQ(max.merge_results(empty, a).index(), 2u);
    EXPECT_EQ(messages().size(), 1u);
}

TEST_F(merge_rule, nan_data_points_are_never_identical)
{
    const sum_aggregator sum;
    const partial_result a{data_point<double>{at(1), nan, 1}};
    EXPECT_EQ(sum.merge_results(a, a).index(), 2u);
    EXPECT_EQ(messages().size(), 1u);
}

TEST(combine_entry_point, mismatched_operands_throw)
{
    const max_aggregator max;
    const partial_result d{data_point<double>{at(1), 1.0, 1}};
    const partial_result i{data_point<std::int64_t>{at(1), 1, 1}};
    EXPECT_THROW(max.combine_results(d, i), std::bad_variant_access);
    EXPECT_THROW(max.combine_results(empty, d), std::bad_variant_access);
    EXPECT_EQ(std::get<data_point<double>>(max.combine_results(d, d).as_variant()).count, 2u);
}

TEST(count_and_invalid_aggregators, merge)
{
    const count_aggregator count;
    EXPECT_EQ(count.merge_results(partial_result{count_result{2}}, partial_result{count_result{3}}),
              partial_result{count_result{5}});
    EXPECT_EQ(count.merge_results(partial_result{count_result{2}}, empty), partial_result{count_result{2}});
    EXPECT_EQ(count.merge_results(empty, partial_result{count_result{3}}), partial_result{count_result{3}});
    EXPECT_EQ(count.merge_results(counted, partial_result{data_point<double>{at(1), 1.0, 1}}).index(), 2u);
    EXPECT_EQ(count.merge_results(empty, empty).index(), 0u);

    const invalid_aggregator invalid_one;
    EXPECT_EQ(invalid_one.merge_results(counted, counted).index(), 2u);
    EXPECT_EQ(invalid_one.merge_results(empty, empty).index(), 0u);
    const partial_result point{data_point<std::int64_t>{at(1), 3, 1}};
    EXPECT_EQ(invalid_one.merge_results(point, point), point);
}

TEST(make_aggregator, picks_by_type)
{
    struct row
    {
        int type;
        std::size_t index;
    };
    const row rows[] = {{0, 6},   {46, 6},  {1, 11},  {47, 11}, {2, 13}, {48, 13}, {3, 12},  {49, 12},
                        {4, 20},  {9, 20},  {5, 8},   {6, 7},   {7, 19}, {10, 19}, {8, 5},   {11, 18},
                        {12, 24}, {15, 24}, {16, 1},  {50, 1},  {17, 2}, {51, 2},  {18, 15}, {19, 17},
                        {20, 10}, {21, 14}, {22, 9},  {41, 9},  {43, 9}, {29, 3},  {32, 21}, {33, 22},
                        {38, 4},  {42, 16}, {44, 16}, {45, 23}, {23, 0}, {28, 0},  {30, 0},  {31, 0},
                        {34, 0},  {35, 0},  {37, 0},  {39, 0},  {40, 0}, {52, 0},  {53, 0},  {255, 0}};
    for (const auto & r : rows)
        EXPECT_EQ(make_aggregator(static_cast<aggregation_type>(r.type)).index(), r.index) << r.type;
}

} // namespace YVO_FILE_ID
} // namespace yvo::aggregation

namespace yvo::aggregation {
namespace YVO_FILE_ID {

yvo::data_array<std::int64_t> int_array(std::initializer_list<std::int64_t> values)
{
    yvo::data_array<std::int64_t> array;
    array.values = std::make_shared<yvo::data_array<std::int64_t>::values_type>(values);
    return array;
}

TEST(array_accum_aggregator, joins_arrays_of_one_kind)
{
    const array_accum_aggregator accum;
    const partial_result joined = accum.merge_results(int_array({1, 2}), int_array({3}));
    EXPECT_EQ(*std::get<yvo::data_array<std::int64_t>>(joined.as_variant()).values,
              (yvo::data_array<std::int64_t>::values_type{1, 2, 3}));
    const partial_result one{int_array({4})};
    EXPECT_EQ(
        *std::get<yvo::data_array<std::int64_t>>(accum.merge_results(one, partial_result{}).as_variant())
             .values,
        (yvo::data_array<std::int64_t>::values_type{4}));
    EXPECT_EQ(
        *std::get<yvo::data_array<std::int64_t>>(accum.merge_results(partial_result{}, one).as_variant())
             .values,
        (yvo::data_array<std::int64_t>::values_type{4}));
    yvo::data_array<double> doubles;
    doubles.values = std::make_shared<yvo::data_array<double>::values_type>(1, 1.0);
    EXPECT_EQ(accum.merge_results(one, partial_result{doubles}).index(), 2u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::aggregation
