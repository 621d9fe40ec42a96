#include "query_results/columns/partial_result.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

namespace {

using yvo::aggregation::partial_result;

TEST(partial_result, starts_empty)
{
    const partial_result result;
    EXPECT_EQ(result.index(), 0u);
    EXPECT_TRUE(std::holds_alternative<yvo::aggregation::empty_result>(result));
}

TEST(partial_result, known_alternatives_sit_at_their_wire_index)
{
    using variant = partial_result::variant_type;
    EXPECT_EQ(std::variant_size_v<variant>, 40u);
    EXPECT_EQ(variant{yvo::aggregation::invalid_result{}}.index(), 2u);
    EXPECT_EQ(variant{yvo::data_point<yvo::shared_buffer>{}}.index(), 3u);
    EXPECT_EQ(variant{yvo::data_point<double>{}}.index(), 4u);
    EXPECT_EQ(variant{yvo::data_point<std::int64_t>{}}.index(), 5u);
    EXPECT_EQ(variant{yvo::data_point<yvo::timespec>{}}.index(), 6u);
    EXPECT_EQ(variant{yvo::aggregation::product_result{}}.index(), 21u);
    EXPECT_EQ(variant{yvo::qdigest<double>{}}.index(), 38u);
    EXPECT_EQ(variant{yvo::tdigest{}}.index(), 39u);
}

TEST(partial_result, alternatives_start_from_their_defaults)
{
    partial_result result;
    const auto & point = result.emplace<4>();
    EXPECT_TRUE(point.timestamp.is_null());
    EXPECT_TRUE(std::isnan(point.value));
    EXPECT_EQ(point.count, 0u);
    EXPECT_EQ(result.emplace<5>().value, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(result.emplace<3>().value, nullptr);

    const auto & changes = result.emplace<18>();
    EXPECT_TRUE(changes.first.is_null());
    EXPECT_TRUE(changes.last.is_null());
    EXPECT_EQ(changes.first_timestamp, (yvo::timespec{0, 0}));

    const auto & product = result.emplace<21>();
    EXPECT_EQ(product.mantissa, 1.0);
    EXPECT_EQ(product.exponent, 0);

    const auto & array = result.emplace<36>();
    ASSERT_EQ(array.values->size(), 1u);
    EXPECT_TRUE(array.values->front().empty());

    const auto & quantiles = result.emplace<37>();
    EXPECT_EQ(quantiles.compression_factor, 0.01);
    EXPECT_EQ(quantiles.width, 1);
    EXPECT_EQ(quantiles.universe, 1);

    EXPECT_EQ(result.emplace<39>().compression, 100u);
}

TEST(partial_result, setting_an_alternative_releases_the_previous_one)
{
    auto buffer = yvo::make_shared_buffer(yvo::slice{std::string_view{"abc"}});
    partial_result result{yvo::data_point<yvo::shared_buffer>{yvo::timespec::null(), buffer, 1}};
    EXPECT_EQ(buffer.use_count(), 2);
    result = yvo::aggregation::invalid_result{};
    EXPECT_EQ(buffer.use_count(), 1);
    EXPECT_EQ(std::visit([](const auto & alternative) { return sizeof(alternative) > 0; }, result), true);
}

} // namespace
