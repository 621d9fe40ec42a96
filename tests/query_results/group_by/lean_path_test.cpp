#include "grouping_support.hpp"

#include "query_results/group_by/lean_path.hpp"
#include "query_results/group_by/make_group.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace YVO_FILE_ID {

using grouping_support::at;
using grouping_support::clause_of;
using grouping_support::group_at;
using grouping_support::grouping;
using grouping_support::hours;
using grouping_support::make_column;
using yvo::aggregation_type;
using yvo::aggregation::partial_result;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t int_null = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int_max = std::numeric_limits<std::int64_t>::max();

// Values at row times 1 s, 2 s, ... in one group.
partial_result fold_doubles(const std::vector<double> & values, aggregation_type type)
{
    std::vector<std::pair<yvo::timespec, double>> rows;
    for (std::size_t i = 0; i < values.size(); ++i)
        rows.emplace_back(at(static_cast<std::int64_t>(i) + 1), values[i]);
    grouping g;
    g.value(make_column<double>(yvo_query_result_double, rows), type);
    return group_at(g.run(clause_of(0)), yvo::timespec::null()).at(0);
}

partial_result fold_timed_ints(const std::vector<std::pair<yvo::timespec, std::int64_t>> & rows,
                               aggregation_type type)
{
    grouping g;
    g.value(make_column<std::int64_t>(yvo_query_result_int64, rows), type);
    return group_at(g.run(clause_of(0)), yvo::timespec::null()).at(0);
}

partial_result fold_ints(const std::vector<std::int64_t> & values, aggregation_type type)
{
    std::vector<std::pair<yvo::timespec, std::int64_t>> rows;
    for (std::size_t i = 0; i < values.size(); ++i)
        rows.emplace_back(at(static_cast<std::int64_t>(i) + 1), values[i]);
    return fold_timed_ints(rows, type);
}

template <typename T> const T & as(const partial_result & result)
{
    return std::get<T>(result.as_variant());
}

TEST(group_by_lean, sums_keep_a_nan_and_int64_sums_wrap)
{
    // inf + -inf is NaN, and no later value makes it a number again.
    const auto sum = as<yvo::aggregation::accumulation_result<double>>(
        fold_doubles({inf, -inf, 2.0}, aggregation_type::sum));
    EXPECT_EQ(sum.count, 3u);
    EXPECT_TRUE(std::isnan(sum.value));

    const auto wrapped = as<yvo::aggregation::accumulation_result<std::int64_t>>(
        fold_ints({int_max, 1}, aggregation_type::sum));
    EXPECT_EQ(wrapped.int_value, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(wrapped.value, 9223372036854775808.0);

    EXPECT_EQ(as<yvo::aggregation::count_result>(fold_ints({5, int_null, 7}, aggregation_type::count)).count,
              2u);
}

TEST(group_by_lean, int64_magnitudes_saturate)
{
    const std::int64_t big = 4'000'000'000;
    EXPECT_EQ(as<yvo::aggregation::accumulation_result<std::int64_t>>(
                  fold_ints({big}, aggregation_type::sum_of_squares))
                  .int_value,
              int_max);
    EXPECT_EQ(as<yvo::aggregation::accumulation_result<std::int64_t>>(
                  fold_ints({int_max, -5}, aggregation_type::sum_of_abs))
                  .int_value,
              int_max);
    EXPECT_EQ(as<yvo::aggregation::accumulation_result<std::int64_t>>(
                  fold_ints({big, big, -big}, aggregation_type::product))
                  .int_value,
              std::numeric_limits<std::int64_t>::min() + 1);
    const auto changes = as<yvo::aggregation::sum_of_abs_changes_result<std::int64_t>>(
        fold_ints({int_max, -int_max, int_max}, aggregation_type::sum_of_abs_changes));
    EXPECT_EQ(changes.sum, int_max);
}

TEST(group_by_lean, geometric_mean_renormalises_its_mantissa)
{
    const auto product =
        as<yvo::aggregation::product_result>(fold_doubles({8.0, 3.0}, aggregation_type::geometric_mean));
    EXPECT_EQ(product.count, 2u);
    // 0.5 x 0.75 = 0.375 = 0.75 x 2^-1, so the exponents 4 + 2 become 5.
    EXPECT_EQ(product.mantissa, 0.75);
    EXPECT_EQ(product.exponent, 5);
}

TEST(group_by_lean, moments_extremes_and_positions)
{
    const auto m =
        as<yvo::aggregation::moments<2>>(fold_doubles({1.0, 2.0}, aggregation_type::population_variance));
    // The powers about the group's mean: -0.5 and 0.5.
    EXPECT_EQ(m.count, 2u);
    EXPECT_EQ(m.shift, 1.5);
    EXPECT_EQ(m.sums[0], 0.0);
    EXPECT_EQ(m.sums[1], 0.5);

    const auto min = as<yvo::data_point<double>>(fold_doubles({3.0, 3.0}, aggregation_type::min));
    EXPECT_EQ(min.timestamp, at(1));
    EXPECT_EQ(min.count, 2u);
    const auto max = as<yvo::data_point<std::int64_t>>(fold_ints({1, 5, 5}, aggregation_type::max));
    EXPECT_EQ(max.timestamp, at(2));
    EXPECT_EQ(max.count, 3u);
    EXPECT_EQ(as<yvo::data_point<double>>(fold_doubles({-4.0, 4.0}, aggregation_type::abs_max)).value, -4.0);
    EXPECT_EQ(as<yvo::data_point<double>>(fold_doubles({2.0, -1.0}, aggregation_type::abs_min)).value, -1.0);

    const auto last = as<yvo::data_point<std::int64_t>>(
        fold_timed_ints({{at(1), 10}, {at(1), 20}}, aggregation_type::last));
    EXPECT_EQ(last.value, 20);
    EXPECT_EQ(last.count, 1u);
    EXPECT_EQ(as<yvo::data_point<std::int64_t>>(
                  fold_timed_ints({{at(1), 10}, {at(1), 20}}, aggregation_type::first))
                  .value,
              10);

    const auto spread = as<yvo::aggregation::minmax_result<yvo::data_point<std::int64_t>>>(
        fold_ints({2, 2, 1, 3}, aggregation_type::spread));
    EXPECT_EQ(spread.count, 4u);
    EXPECT_EQ(spread.min.value, 1);
    EXPECT_EQ(spread.min.timestamp, at(3));
    EXPECT_EQ(spread.max.value, 3);
}

TEST(group_by_lean, ordered_ends_place_a_row_by_the_first_timestamp)
{
    const auto changes = as<yvo::aggregation::sum_of_abs_changes_result<std::int64_t>>(fold_timed_ints(
        {{at(1), 1}, {at(3), 4}, {at(2), 2}, {at(0), 10}}, aggregation_type::sum_of_abs_changes));
    EXPECT_EQ(changes.count, 4u);
    EXPECT_EQ(changes.first, 10);
    EXPECT_EQ(changes.first_timestamp, at(0));
    EXPECT_EQ(changes.last, 2);
    EXPECT_EQ(changes.sum, 14);

    const auto adjacent = as<yvo::aggregation::adjacent_count_result<double>>(
        fold_doubles({1.0, 1.0, 2.0, 2.0, 1.0}, aggregation_type::adjacent_count));
    EXPECT_EQ(adjacent.count, 5u);
    EXPECT_EQ(adjacent.adjacent_count, 2u);
}

TEST(group_by_lean, digests_fold_one_value_at_a_time)
{
    const auto q = as<yvo::qdigest<std::int64_t>>(fold_ints({10, 11, 12}, aggregation_type::qdigest));
    EXPECT_EQ(q.total, 3u);
    ASSERT_EQ(q.nodes.size(), 3u);
    for (unsigned id : {4u, 5u, 6u})
        EXPECT_EQ(q.nodes.at(absl::uint128{id}), 1u) << id;

    const auto t = as<yvo::tdigest>(fold_ints({7}, aggregation_type::tdigest));
    EXPECT_EQ(t.compression, 100u);
    ASSERT_EQ(t.centroids.size(), 1u);
    EXPECT_EQ(t.centroids[0].mean, 7.0);
    EXPECT_EQ(t.centroids[0].count, 1u);
}

TEST(group_by_lean, null_only_groups_stay_empty_but_exist)
{
    for (auto type :
         {aggregation_type::sum, aggregation_type::count, aggregation_type::tdigest, aggregation_type::min})
        EXPECT_EQ(fold_doubles({nan, nan}, type).index(), 0u) << static_cast<int>(type);
    EXPECT_EQ(fold_ints({int_null}, aggregation_type::geometric_mean).index(), 0u);
    // The invalid aggregator marks a group once a value reaches it.
    EXPECT_EQ(fold_doubles({nan}, aggregation_type::covariance).index(), 0u);
    EXPECT_EQ(fold_doubles({nan, 1.0}, aggregation_type::covariance).index(), 2u);
}

// What a pass does with its accumulators once its rows are folded.
template <typename R>
void merge_pass(
    yvo::query::detail::group_table & groups,
    const std::vector<std::pair<yvo::query::detail::raw_group, yvo::query::detail::lean_accumulator<R>>> &
        pass)
{
    for (const auto & [key, accumulator] : pass) {
        auto [found, inserted] = groups.try_emplace(key);
        yvo::query::detail::merge_accumulator(yvo::aggregation::variance_aggregator{}, found->second,
                                              inserted, 1, 2, accumulator);
    }
}

TEST(group_by_lean, accumulators_merge_into_what_the_slot_holds)
{
    using yvo::query::detail::group_table;
    using yvo::query::detail::lean_accumulator;
    using yvo::query::detail::raw_group;
    using moments2 = yvo::aggregation::moments<2>;

    group_table groups;
    const raw_group held{at(0), {}};
    const raw_group untouched{at(3600), {}};
    groups[held].resize(2);
    groups[held][1] = moments2{2, {3.0, 5.0}};
    groups[untouched].resize(2);
    groups[untouched][1] = yvo::aggregation::count_result{9};

    merge_pass<moments2>(groups, {{held, {moments2{1, {4.0, 16.0}}, false}},
                                  {raw_group{at(7200), {}}, {moments2{}, true}},
                                  {raw_group{at(10800), {}}, {moments2{1, {1.0, 1.0}}, false}}});

    const auto & merged = as<moments2>(groups.at(held)[1]);
    EXPECT_EQ(merged.count, 3u);
    EXPECT_EQ(merged.sums[0], 7.0);
    EXPECT_EQ(merged.sums[1], 21.0);
    EXPECT_EQ(as<yvo::aggregation::count_result>(groups.at(untouched)[1]).count, 9u);
    EXPECT_EQ(groups.at(raw_group{at(7200), {}})[1].index(), 0u);
    EXPECT_EQ(groups.at(raw_group{at(10800), {}}).size(), 2u);
    EXPECT_EQ(groups.at(raw_group{at(10800), {}})[1].index(), 24u);

    // Another alternative in the slot: the group turns invalid.
    merge_pass<moments2>(groups, {{untouched, {moments2{1, {1.0, 1.0}}, false}}});
    EXPECT_EQ(groups.at(untouched)[1].index(), 2u);
}

// Keys of up to four words (an int64 or double one each, a timestamp two)
// group by words, the others (wider, or of strings) by tuples: both give
// every group the tuple make_group writes for its rows, and the sums of the
// rows written out by hand, over enough rows that groups recur across the
// blocks a pass numbers its rows in. A second column finds the groups the
// first made.
TEST(group_by_lean, fixed_width_keys_group_as_their_tuples_do)
{
    using yvo::query::detail::raw_group;
    std::mt19937_64 rng{8};
    std::vector<std::pair<yvo::timespec, std::int64_t>> ints;
    std::vector<std::pair<yvo::timespec, double>> doubles;
    std::vector<std::pair<yvo::timespec, yvo::timespec>> times;
    std::vector<std::pair<yvo::timespec, yvo::shared_buffer>> texts;
    std::vector<std::pair<yvo::timespec, double>> values;
    for (int i = 0; i < 3000; ++i) {
        const yvo::timespec t = at(i * 7, i % 3);
        ints.emplace_back(t, i % 5 == 0 ? int_null : static_cast<std::int64_t>(rng() % 4));
        doubles.emplace_back(t, rng() % 2 == 0 ? 0.0 : -0.0);
        times.emplace_back(t, at(static_cast<std::int64_t>(rng() % 3), 5));
        texts.emplace_back(t, grouping_support::bytes(i % 700 < 350 ? "a" : std::string(1 + rng() % 3, 'b')));
        values.emplace_back(t, i % 11 == 0 ? nan : static_cast<double>(rng() % 1000) / 8.0);
    }
    const auto int_keys = make_column<std::int64_t>(yvo_query_result_int64, ints);
    const auto double_keys = make_column<double>(yvo_query_result_double, doubles);
    const auto time_keys = make_column<yvo::timespec>(yvo_query_result_timestamp, times);
    const auto text_keys = make_column<yvo::shared_buffer>(yvo_query_result_string, texts);
    const auto prices = make_column<double>(yvo_query_result_double, values);
    const std::vector<std::vector<std::shared_ptr<yvo::query::timestamped_column>>> layouts{
        {},
        {int_keys},
        {double_keys},
        {time_keys},
        {time_keys, int_keys, double_keys},
        {time_keys, time_keys, int_keys},
        {text_keys},
        {text_keys, int_keys}};
    for (const auto & layout : layouts) {
        for (const yvo::time::duration duration : {yvo::time::duration{}, hours(1)}) {
            grouping g;
            g.value(prices, aggregation_type::sum).value(prices, aggregation_type::count);
            for (const auto & key : layout)
                g.key(key);
            const auto clause = clause_of(layout.size(), duration);
            const auto groups = g.run(clause);

            yvo::query::column_iterators keys = g.keys;
            yvo::memory_arena arena;
            std::map<std::pair<std::int64_t, std::vector<std::uint8_t>>, std::pair<double, std::uint64_t>>
                expected;
            for (const auto & [t, v] : values) {
                const auto tuple = yvo::query::make_group(arena, clause, keys);
                const yvo::timespec bucket =
                    clause.has_duration() ? at(t.tv_sec - t.tv_sec % 3600) : yvo::timespec::null();
                auto & [sum, count] =
                    expected[{bucket.tv_sec, {tuple.data(), tuple.data() + tuple.length()}}];
                if (std::isnan(v)) continue;
                sum += v;
                ++count;
            }
            ASSERT_EQ(groups.size(), expected.size()) << layout.size() << " keys";
            for (const auto & [group, slots] : groups) {
                const auto found = expected.find(
                    {group.bucket.tv_sec, {group.key.data(), group.key.data() + group.key.length()}});
                ASSERT_NE(found, expected.end());
                ASSERT_EQ(slots.size(), 2u);
                if (found->second.second == 0) {
                    EXPECT_EQ(slots[0].index(), 0u);
                    continue;
                }
                EXPECT_EQ(as<yvo::aggregation::accumulation_result<double>>(slots[0]).value,
                          found->second.first);
                EXPECT_EQ(as<yvo::aggregation::count_result>(slots[1]).count, found->second.second);
            }
        }
    }
}

} // namespace YVO_FILE_ID
