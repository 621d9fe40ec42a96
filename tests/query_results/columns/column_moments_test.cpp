// Variances, skewness and kurtosis of many values whose first value lies far
// from the rest, at the finish over the partial states the client merges:
// its own fold of a whole column, folds of pieces merged as replies and
// shards are, and raw sums as nodes send them. A reply of that one value
// first leaves the merged sums about it, a thousand deviations from the
// mean, with squares a million times the variance: the finish must not take
// the variance for rounding there. Each answer is held to 9 digits of a
// two-pass value in long double.

#include "column_test_support.hpp"

#include "kernel/aggregators/aggregator.hpp"
#include "query_results/columns/column_aggregation.hpp"
#include "query_results/group_by/grouping_support.hpp"
#include "records/aggregation/final_result.hpp"
#include "records/aggregation/moments.hpp"
#include "support/close_values.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace YVO_FILE_ID {

using namespace column_test;
using yvo::aggregation_type;
namespace agg = yvo::aggregation;

// 1e3, then 0 and 1 in turn: `count` values in all.
std::vector<double> far_first_value(std::size_t count)
{
    std::vector<double> values(count);
    values[0] = 1e3;
    for (std::size_t i = 1; i < count; ++i)
        values[i] = static_cast<double>(i % 2);
    return values;
}

long double answer(const close_values::two_pass & m, aggregation_type type)
{
    switch (type) {
    case aggregation_type::sample_variance:
        return m.sample_variance;
    case aggregation_type::population_variance:
        return m.population_variance;
    case aggregation_type::population_stddev:
        return std::sqrt(m.population_variance);
    case aggregation_type::skewness:
        return m.skewness;
    default:
        return m.kurtosis;
    }
}

double only_value(const column_ptr & column)
{
    const auto values = values_of<double>(column);
    EXPECT_EQ(values.size(), 1u);
    return values.empty() ? std::nan("") : values[0];
}

double finished(const agg::partial_result & merged, aggregation_type type)
{
    agg::final_result out{type};
    EXPECT_FALSE(agg::final_transform(merged, type, out)) << static_cast<int>(type);
    const auto * value = std::get_if<double>(&out.value);
    return value == nullptr ? std::nan("") : *value;
}

// The first value folded alone, then pieces of `piece` values, each folded
// by the client and merged left to right as replies are: the first piece's
// shift, the far value, stays the result's.
agg::partial_result folded_pieces(const std::vector<double> & values, std::size_t piece,
                                  aggregation_type type)
{
    const auto aggregator = agg::make_aggregator(type);
    agg::partial_result merged = yvo::query::fold_column(*doubles({values.front()}), type);
    for (std::size_t first = 1; first < values.size(); first += piece) {
        const auto begin = values.begin() + static_cast<std::ptrdiff_t>(first);
        const auto end = values.begin() + static_cast<std::ptrdiff_t>(std::min(values.size(), first + piece));
        merged =
            agg::merge_results(aggregator, merged, yvo::query::fold_column(*doubles({begin, end}), type));
    }
    return merged;
}

// The raw power sums a node sends for each piece (running sums of the
// powers in double, shift 0), merged as the client merges replies.
template <std::size_t Powers>
agg::partial_result raw_pieces(const std::vector<double> & values, std::size_t piece, aggregation_type type)
{
    const auto aggregator = agg::make_aggregator(type);
    agg::partial_result merged;
    for (std::size_t first = 0; first < values.size(); first += piece) {
        agg::moments<Powers> m;
        for (const double x : std::span{values}.subspan(first, std::min(piece, values.size() - first))) {
            ++m.count;
            double power = 1;
            for (auto & sum : m.sums)
                sum += (power *= x);
        }
        merged = first == 0 ? agg::partial_result{m}
                            : agg::merge_results(aggregator, merged, agg::partial_result{m});
    }
    return merged;
}

// The rows grouped by the client into one group (no key, no duration), as
// a statement whose rows are read again is.
agg::partial_result grouped(const std::vector<double> & values, aggregation_type type)
{
    std::vector<std::pair<yvo::timespec, double>> rows;
    rows.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        rows.emplace_back(grouping_support::at(static_cast<std::int64_t>(i) + 1), values[i]);
    grouping_support::grouping g;
    g.value(grouping_support::make_column<double>(yvo_query_result_double, rows), type);
    return grouping_support::group_at(g.run(grouping_support::clause_of(0)), yvo::timespec::null()).at(0);
}

agg::partial_result raw_pieces_of(const std::vector<double> & values, std::size_t piece,
                                  aggregation_type type)
{
    switch (type) {
    case aggregation_type::skewness:
        return raw_pieces<3>(values, piece, type);
    case aggregation_type::kurtosis:
        return raw_pieces<4>(values, piece, type);
    default:
        return raw_pieces<2>(values, piece, type);
    }
}

TEST(column_moments, a_far_first_value_keeps_nine_digits_over_many_values)
{
    const aggregation_type types[] = {
        aggregation_type::sample_variance, aggregation_type::population_variance,
        aggregation_type::population_stddev, aggregation_type::skewness, aggregation_type::kurtosis};
    for (const std::size_t count : {std::size_t{100'000}, std::size_t{1'000'000}}) {
        const std::vector<double> values = far_first_value(count);
        const close_values::two_pass exact{values};
        for (const aggregation_type type : types) {
            const long double expected = answer(exact, type);
            ASSERT_TRUE(std::isfinite(expected));
            const struct
            {
                const char * road;
                double got;
            } roads[] = {
                {"the whole column folded", only_value(yvo::query::apply_aggregation(doubles(values), type))},
                {"the first value, then pieces of 4096 folded and merged",
                 finished(folded_pieces(values, 4096, type), type)},
                {"the rows grouped by the client", finished(grouped(values, type), type)},
                {"raw sums of pieces of 4096 merged", finished(raw_pieces_of(values, 4096, type), type)},
            };
            // The nodes' sums of these values are exact: they are the answer,
            // without reading the rows again.
            EXPECT_TRUE(agg::power_sums_hold_digits(raw_pieces_of(values, 4096, type)))
                << count << " values, type " << static_cast<int>(type);
            for (const auto & road : roads) {
                const auto what =
                    fmt::format("{} values, type {}, {}", count, static_cast<int>(type), road.road);
                EXPECT_TRUE(std::isfinite(road.got)) << what;
                EXPECT_TRUE(close_values::close_to(road.got, expected))
                    << what
                    << fmt::format(": {:.17g} where the answer is {:.17g}", road.got,
                                   static_cast<double>(expected));
            }
        }
    }
}

} // namespace YVO_FILE_ID
