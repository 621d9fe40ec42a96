#include "errors/kernel_error.hpp"
#include "kernel/objects/finalize_aggregation.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace yvo::kernel {
namespace YVO_FILE_ID {

using aggregation::partial_result;

TEST(finalize_aggregation, empty_first_into_doubles_appends_null)
{
    timeseries_payload<double> target;
    ASSERT_FALSE(
        finalize_aggregation(target, aggregation_type::first, yvo::timespec{2, 5}, partial_result{}));
    ASSERT_EQ(target.values.size(), 1u);
    EXPECT_EQ(target.time_offsets[0].count(), 2'000'000'005);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(target.values[0]), 0x7ff8000000000000u);
}

TEST(finalize_aggregation, kinds_never_convert)
{
    const partial_result counted{aggregation::count_result{4}};
    column<std::int64_t> ints;
    ASSERT_FALSE(finalize_aggregation(ints, aggregation_type::count, yvo::timespec{10, 0}, counted));
    EXPECT_EQ(ints.values.at(0), 4);
    column<double> doubles;
    EXPECT_EQ(finalize_aggregation(doubles, aggregation_type::count, yvo::timespec{10, 0}, counted),
              make_error_code(error::internal_error));
    EXPECT_TRUE(doubles.values.empty());
    EXPECT_TRUE(doubles.timestamps.empty());
    // The transform's own failure comes back unchanged.
    EXPECT_EQ(finalize_aggregation(ints, aggregation_type::histogram, yvo::timespec{}, counted).category(),
              boost::system::generic_category());
    EXPECT_EQ(ints.values.size(), 1u);
}

TEST(finalize_aggregation, appends_in_call_order_and_refuses_overflowing_times)
{
    const partial_result point{yvo::data_point<double>{yvo::timespec{1, 0}, 2.5, 1}};
    timeseries_payload<double> target;
    ASSERT_FALSE(finalize_aggregation(target, aggregation_type::max, yvo::timespec{10, 0}, point));
    ASSERT_FALSE(finalize_aggregation(target, aggregation_type::max, yvo::timespec{5, 0}, point));
    EXPECT_EQ(target.time_offsets[0].count(), 10'000'000'000);
    EXPECT_EQ(target.time_offsets[1].count(), 5'000'000'000);
    EXPECT_EQ(finalize_aggregation(target, aggregation_type::max, yvo::timespec{9'300'000'000, 0}, point),
              make_error_code(error::internal_error));
    EXPECT_EQ(target.values.size(), 2u);
}

TEST(finalize_aggregation, texts_copy_into_the_target)
{
    timeseries_payload<yvo::slice> target;
    const partial_result empty_text{yvo::data_point<aggregation::string_result>{yvo::timespec{1, 0}, {}, 1}};
    ASSERT_FALSE(finalize_aggregation(target, aggregation_type::first, yvo::timespec{1, 0}, empty_text));
    EXPECT_EQ(target.values.at(0).data(), nullptr);
    const partial_result blob{yvo::data_point<shared_buffer>{
        yvo::timespec{1, 0}, make_shared_buffer(yvo::slice{std::string_view{"abc"}}), 1}};
    ASSERT_FALSE(finalize_aggregation(target, aggregation_type::first, yvo::timespec{2, 0}, blob));
    EXPECT_EQ(
        std::string_view(reinterpret_cast<const char *>(target.values.at(1).data()), target.values[1].size()),
        "abc");
}

} // namespace YVO_FILE_ID
} // namespace yvo::kernel
