#include "query_results/partial_result.hpp"

#include <gtest/gtest.h>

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
