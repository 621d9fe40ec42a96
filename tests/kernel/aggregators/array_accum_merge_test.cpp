#include "kernel/aggregators/aggregator.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace YVO_FILE_ID {

using yvo::aggregation::array_accum_aggregator;
using int_array = yvo::data_array<std::int64_t>;

int_array array_of(std::vector<std::int64_t> values, std::int64_t stamp = 0)
{
    int_array array;
    array.timestamp = {stamp, 0};
    array.values = std::make_shared<int_array::values_type>(values.begin(), values.end());
    return array;
}

std::vector<std::int64_t> values_of(const int_array & array)
{
    return array.values ? std::vector<std::int64_t>(array.values->begin(), array.values->end())
                        : std::vector<std::int64_t>{};
}

TEST(array_accum_merge, appends_in_order_stamped_as_the_first)
{
    const array_accum_aggregator merge;
    const int_array merged = merge.do_merge_results(array_of({1, 2}, 5), array_of({3}, 9));
    EXPECT_EQ(values_of(merged), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(merged.timestamp.tv_sec, 5);
}

TEST(array_accum_merge, an_empty_side_gives_way_either_way)
{
    const array_accum_aggregator merge;
    for (const int_array & empty : {int_array{}, array_of({})}) {
        EXPECT_EQ(values_of(merge.do_merge_results(empty, array_of({4}))), std::vector<std::int64_t>{4});
        EXPECT_EQ(values_of(merge.do_merge_results(array_of({4}), empty)), std::vector<std::int64_t>{4});
    }
}

TEST(array_accum_merge, a_shared_vector_is_copied_before_it_grows)
{
    const array_accum_aggregator merge;
    const int_array held = array_of({1, 2});
    const int_array other_holder = held;
    const int_array merged = merge.do_merge_results(held, array_of({3}));
    EXPECT_EQ(values_of(merged), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(values_of(held), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(values_of(other_holder), (std::vector<std::int64_t>{1, 2}));
    EXPECT_NE(merged.values, held.values);

    // With itself: both sides share one vector, which must not grow under them.
    const int_array twice = merge.do_merge_results(held, held);
    EXPECT_EQ(values_of(twice), (std::vector<std::int64_t>{1, 2, 1, 2}));
    EXPECT_EQ(values_of(held), (std::vector<std::int64_t>{1, 2}));
}

TEST(array_accum_merge, a_sole_holder_grows_in_place)
{
    const array_accum_aggregator merge;
    yvo::aggregation::partial_result slot{array_of({1})};
    const auto * before = std::get<int_array>(slot.as_variant()).values.get();
    for (std::int64_t v = 2; v <= 64; ++v)
        slot = merge.do_merge_results(std::get<int_array>(slot.as_variant()), array_of({v}));
    const auto & grown = std::get<int_array>(slot.as_variant());
    EXPECT_EQ(grown.values.get(), before);
    EXPECT_EQ(grown.values->size(), 64u);
    EXPECT_EQ(grown.values->back(), 64);
}

TEST(array_accum_merge, the_merge_rule_reaches_arrays)
{
    const array_accum_aggregator merge;
    const auto merged = merge.merge_results(array_of({1}), array_of({2}));
    EXPECT_EQ(values_of(std::get<int_array>(merged.as_variant())), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(merge.merge_results(array_of({1}), yvo::data_array<double>{}).index(), 2u);
}

} // namespace YVO_FILE_ID
