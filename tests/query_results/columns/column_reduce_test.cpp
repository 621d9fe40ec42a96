#include "column_test_support.hpp"

#include "log/logger.hpp"
#include "log/record_collector.hpp"
#include "query_results/columns/column_aggregation.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace YVO_FILE_ID {

using namespace column_test;
using yvo::aggregation_type;
using yvo::query::apply_reduce;
namespace agg = yvo::aggregation;

// A column of partial aggregates at the given seconds, as the nodes' replies
// fill it.
column_ptr aggregates(yvo_query_result_value_type_t kind, aggregation_type type,
                      std::vector<std::pair<std::int64_t, agg::partial_result>> entries)
{
    auto column = std::make_shared<timestamped_column>(kind, type);
    for (const auto & [t, result] : entries)
        column->emplace_aggregation(result, at(t), entries.size(), timestamped_column::emplace_style::append);
    return column;
}

agg::partial_result sum_of(double value)
{
    return agg::accumulation_result<double>{1, value};
}

agg::partial_result count_of(std::uint64_t n)
{
    return agg::count_result{n};
}

std::vector<agg::partial_result> filed(const column_ptr & column)
{
    std::vector<agg::partial_result> out;
    for (const auto & entry : column->partial_results)
        out.push_back(entry.second);
    return out;
}

class column_reduce : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        yvo::log::init_logger(yvo::log::level::error, std::chrono::hours{1});
        yvo::log::add_log_callback(yvo::log::test_support::record_collector::collect, &collector_);
    }
    void TearDown() override { yvo::log::release_logger(); }

    std::vector<std::string> messages()
    {
        yvo::log::flush();
        return collector_.messages();
    }

    yvo::log::test_support::record_collector collector_;
};

TEST_F(column_reduce, merges_at_shared_timestamps)
{
    const auto left =
        aggregates(yvo_query_result_double, aggregation_type::sum, {{1, sum_of(1.0)}, {3, sum_of(3.0)}});
    const auto right =
        aggregates(yvo_query_result_double, aggregation_type::sum, {{2, sum_of(2.0)}, {3, sum_of(4.0)}});
    const auto reduced = apply_reduce(left, right);
    EXPECT_EQ(reduced->value_type, yvo_query_result_double);
    EXPECT_EQ(reduced->aggregation, aggregation_type::sum);
    EXPECT_EQ(seconds_of(reduced), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(values_of<double>(reduced), (std::vector<double>{1.0, 2.0, 7.0}));
    EXPECT_EQ(reduced->partial_results.size(), 3u);
}

TEST_F(column_reduce, counts_and_empties)
{
    const auto left = aggregates(yvo_query_result_count, aggregation_type::count, {{4, count_of(2)}});
    const auto right = aggregates(yvo_query_result_count, aggregation_type::count, {{4, count_of(5)}});
    EXPECT_EQ(values_of<std::int64_t>(apply_reduce(left, right)), std::vector<std::int64_t>{7});

    // An empty result meeting a count gives the count; one left over is dropped.
    const auto with_empty = aggregates(yvo_query_result_count, aggregation_type::count,
                                       {{4, agg::empty_result{}}, {9, agg::empty_result{}}});
    const auto three = aggregates(yvo_query_result_count, aggregation_type::count, {{4, count_of(3)}});
    const auto reduced = apply_reduce(with_empty, three);
    EXPECT_EQ(seconds_of(reduced), std::vector<std::int64_t>{4});
    EXPECT_EQ(values_of<std::int64_t>(reduced), std::vector<std::int64_t>{3});

    // A left column without entries keeps its kind and aggregation and takes
    // the right one's non-empty entries.
    const auto none = aggregates(yvo_query_result_count, aggregation_type::count, {});
    const auto right_only = apply_reduce(none, aggregates(yvo_query_result_int64, aggregation_type::count,
                                                          {{2, count_of(6)}, {1, agg::empty_result{}}}));
    EXPECT_EQ(right_only->value_type, yvo_query_result_count);
    EXPECT_EQ(right_only->aggregation, aggregation_type::count);
    EXPECT_EQ(seconds_of(right_only), std::vector<std::int64_t>{2});
    EXPECT_EQ(apply_reduce(nullptr, nullptr)->size(), 0u);
}

TEST_F(column_reduce, data_points_outside_the_aggregator)
{
    const agg::partial_result point{yvo::data_point<std::int64_t>{at(1), 8, 1}};
    const agg::partial_result other{yvo::data_point<std::int64_t>{at(1), 9, 1}};
    // The q-digest's points hold no value, so what the merge gives is filed as it is.
    const auto same =
        apply_reduce(aggregates(yvo_query_result_int64, aggregation_type::qdigest, {{1, point}}),
                     aggregates(yvo_query_result_int64, aggregation_type::qdigest, {{1, point}}));
    EXPECT_EQ(filed(same), std::vector<agg::partial_result>{point});
    EXPECT_TRUE(messages().empty());

    const auto differ =
        apply_reduce(aggregates(yvo_query_result_int64, aggregation_type::qdigest, {{1, point}}),
                     aggregates(yvo_query_result_int64, aggregation_type::qdigest, {{1, other}}));
    EXPECT_EQ(filed(differ)[0].index(), 2u);
    EXPECT_EQ(messages(), std::vector<std::string>{"different data point values while aggregating"});

    // Under an aggregation with a final value the invalid result cannot finish.
    auto variance_left =
        std::make_shared<timestamped_column>(yvo_query_result_double, aggregation_type::population_variance);
    variance_left->partial_results.emplace(at(1), point);
    auto variance_right =
        std::make_shared<timestamped_column>(yvo_query_result_double, aggregation_type::population_variance);
    variance_right->partial_results.emplace(at(1), other);
    EXPECT_EQ(code_of([&] { apply_reduce(variance_left, variance_right); }), yvo_e_internal_remote);
}

TEST_F(column_reduce, owned_alternatives)
{
    // A q-digest meeting a frequency map is invalid.
    yvo::qdigest<std::int64_t> digest;
    digest.set_bounds(1, 1);
    digest.nodes[1] = 1;
    digest.total = 1;
    yvo::frequency_map<std::int64_t> map;
    map.counts[1] = 1;
    const auto mixed =
        apply_reduce(aggregates(yvo_query_result_int64, aggregation_type::qdigest, {{1, digest}}),
                     aggregates(yvo_query_result_int64, aggregation_type::qdigest, {{1, map}}));
    EXPECT_EQ(filed(mixed)[0].index(), 2u);

    const auto digests =
        apply_reduce(aggregates(yvo_query_result_int64, aggregation_type::qdigest, {{1, digest}}),
                     aggregates(yvo_query_result_int64, aggregation_type::qdigest, {{1, digest}}));
    EXPECT_EQ(std::get<yvo::qdigest<std::int64_t>>(filed(digests)[0].as_variant()).total, 2u);

    // Arrays of one element type join, the left one's elements first.
    yvo::data_array<std::int64_t> a;
    a.values = std::make_shared<yvo::data_array<std::int64_t>::values_type>(
        std::initializer_list<std::int64_t>{1, 2});
    yvo::data_array<std::int64_t> b;
    b.values =
        std::make_shared<yvo::data_array<std::int64_t>::values_type>(std::initializer_list<std::int64_t>{3});
    const auto arrays =
        apply_reduce(aggregates(yvo_query_result_array_int64, aggregation_type::array_accum, {{1, a}}),
                     aggregates(yvo_query_result_array_int64, aggregation_type::array_accum, {{1, b}}));
    const auto joined = values_of<yvo::query::result_array<std::int64_t>>(arrays);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(*joined[0], (std::vector<std::int64_t>{1, 2, 3}));
    // The left array is not grown behind its other holders' backs.
    EXPECT_EQ(a.values->size(), 2u);
}

} // namespace YVO_FILE_ID
