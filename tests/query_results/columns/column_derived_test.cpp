#include "column_test_support.hpp"

#include "query_results/columns/column_derived.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace column_test;
using namespace yvo::query;

column_ptr with_partials(std::vector<std::pair<std::int64_t, yvo::aggregation::partial_result>> entries)
{
    auto column = ints({1});
    for (auto & [t, partial] : entries)
        column->partial_results.emplace(at(t), std::move(partial));
    return column;
}

yvo::qdigest<std::int64_t> three_values()
{
    // Values 10, 11 and 12 in a digest over [10, 14].
    yvo::qdigest<std::int64_t> digest;
    digest.set_bounds(10, 14);
    digest.nodes = {{8, 1}, {9, 1}, {10, 1}};
    digest.total = 3;
    return digest;
}

yvo::qdigest<double> double_digest(double min, double max)
{
    yvo::qdigest<double> digest;
    digest.set_bounds(min, max);
    digest.nodes = {{1, 1}};
    digest.total = 1;
    return digest;
}

struct quantile_case
{
    const char * name;
    yvo::aggregation::partial_result partial;
    double q;
    double expected;
};

TEST(column_quantile, answers)
{
    yvo::qdigest<std::int64_t> empty_digest;
    empty_digest.set_bounds(-5, 5);
    const quantile_case cases[] = {
        {"int digest median", three_values(), 0.5, 11.0},
        {"int digest zero", three_values(), 0.0, 10.0},
        {"int digest negative clamps", three_values(), -1.0, 10.0},
        {"int digest one", three_values(), 1.0, 14.0},
        {"int digest above one clamps", three_values(), 7.0, 14.0},
        {"nan q", three_values(), null_double, null_double},
        {"empty digest", empty_digest, 0.7, null_double},
        {"double top on the grid", double_digest(1.0, 2.005), 1.0, 2.0},
        {"double top truncated", double_digest(0.0, 0.29), 1.0, 0.28},
        {"double bottom", double_digest(1.5, 2.0), 0.0, 1.5},
        {"empty aggregate", yvo::aggregation::partial_result{}, 0.5, null_double},
        {"other aggregate", yvo::data_point<std::int64_t>{{1, 0}, 3, 1}, 0.5, null_double},
    };
    for (const auto & c : cases) {
        const auto result = op_quantile(with_partials({{4, c.partial}}), c.q);
        EXPECT_EQ(result->value_type, yvo_query_result_double) << c.name;
        EXPECT_EQ(seconds_of(result), std::vector<std::int64_t>{4}) << c.name;
        const double got = values_of<double>(result)[0];
        EXPECT_TRUE(std::isnan(c.expected) ? std::isnan(got) : got == c.expected) << c.name << " " << got;
    }
}

TEST(column_quantile, one_point_per_aggregate)
{
    const auto result =
        op_quantile(with_partials({{9, three_values()}, {2, yvo::aggregation::partial_result{}}}), 0.5);
    EXPECT_EQ(seconds_of(result), (std::vector<std::int64_t>{2, 9}));
    EXPECT_EQ(op_quantile(ints({1, 2, 3}), 0.5)->size(), 0u);
    EXPECT_EQ(op_quantile(nullptr, 0.5)->size(), 0u);
}

// The levels of one column at once give each level's column as it is alone,
// over every kind of partial aggregate, in the order the levels come.
TEST(column_quantile, several_levels_give_each_column_alone)
{
    yvo::frequency_map<double> doubles;
    doubles.counts = {{2.5, 1}, {-1.0, 2}, {7.0, 1}, {3.0, 4}};
    yvo::frequency_map<std::int64_t> integers;
    integers.counts = {{10, 1}, {20, 1}, {30, 1}, {40, 1}};
    const auto column = with_partials({{1, doubles},
                                       {2, integers},
                                       {3, three_values()},
                                       {4, yvo::frequency_map<double>{}},
                                       {5, yvo::aggregation::partial_result{}},
                                       {6, double_digest(1.0, 2.005)}});
    const std::vector<double> levels{0.99, 0.5, null_double, 0, 1, -2, 7, 0.25, 0.5};
    const auto results = op_quantiles(column, levels);
    ASSERT_EQ(results.size(), levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const auto alone = op_quantile(column, levels[i]);
        EXPECT_EQ(results[i]->value_type, yvo_query_result_double);
        EXPECT_EQ(seconds_of(results[i]), seconds_of(alone)) << levels[i];
        const auto got = values_of<double>(results[i]);
        const auto want = values_of<double>(alone);
        ASSERT_EQ(got.size(), want.size()) << levels[i];
        for (std::size_t row = 0; row < got.size(); ++row)
            EXPECT_TRUE(std::isnan(want[row]) ? std::isnan(got[row]) : got[row] == want[row])
                << "level " << levels[i] << ", row " << row << ": " << got[row] << " against " << want[row];
    }
    EXPECT_TRUE(op_quantiles(nullptr, levels).front()->size() == 0);
    // No level it can answer: every value of the column is NULL.
    const auto unanswerable = op_quantiles(column, std::vector<double>{null_double});
    ASSERT_EQ(unanswerable.size(), 1u);
    EXPECT_TRUE(
        std::ranges::all_of(values_of<double>(unanswerable.front()), [](double v) { return std::isnan(v); }));
    EXPECT_EQ(unanswerable.front()->size(), 6u);
}

// The quantile of counted values as its definition gives it: the values in
// increasing order, each weighted by its count, the first whose running count
// reaches total x q; the mean with the next value where the running count is
// exactly total x q, the total is even and a next value exists.
template <typename T> double counted_quantile(const yvo::frequency_map<T> & map, double q)
{
    if (map.counts.empty()) return null_double;
    std::vector<std::pair<T, std::uint64_t>> sorted(map.counts.begin(), map.counts.end());
    std::ranges::sort(sorted);
    std::uint64_t total = 0;
    for (const auto & entry : sorted)
        total += entry.second;
    const double wanted = static_cast<double>(total) * q;
    std::uint64_t reached = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        reached += sorted[i].second;
        if (static_cast<double>(reached) < wanted) continue;
        if (static_cast<double>(reached) == wanted && total % 2 == 0 && i + 1 < sorted.size())
            return (static_cast<double>(sorted[i].first) + static_cast<double>(sorted[i + 1].first)) / 2;
        return static_cast<double>(sorted[i].first);
    }
    return static_cast<double>(sorted.back().first);
}

// A dashboard's percentiles over thousands of groups, many more counted
// values than one thread reads alone: every group's answer at every level,
// in the groups' order, is the definition's.
TEST(column_quantile, many_groups_answer_each_as_defined)
{
    std::vector<std::pair<std::int64_t, yvo::aggregation::partial_result>> entries;
    std::vector<yvo::aggregation::partial_result> kept;
    std::uint64_t state = 12'345;
    const auto next = [&state] {
        state = state * 6'364'136'223'846'793'005ULL + 1'442'695'040'888'963'407ULL;
        return state >> 33;
    };
    for (std::int64_t group = 0; group < 1'500; ++group) {
        if (group % 97 == 5) {
            entries.emplace_back(group, group % 2 == 0 ? yvo::aggregation::partial_result{three_values()}
                                                       : yvo::aggregation::partial_result{});
        } else if (group % 3 == 0) {
            yvo::frequency_map<std::int64_t> map;
            for (std::uint64_t i = 0, n = next() % 160; i < n; ++i)
                map.counts[static_cast<std::int64_t>(next() % 400) - 200] += 1 + next() % 3;
            entries.emplace_back(group, map);
        } else {
            yvo::frequency_map<double> map;
            for (std::uint64_t i = 0, n = next() % 160; i < n; ++i)
                map.counts[static_cast<double>(200 + next() % 40'000) / 100] += 1 + next() % 2;
            entries.emplace_back(group, map);
        }
        kept.push_back(entries.back().second);
    }
    const auto column = with_partials(std::move(entries));
    const std::vector<double> levels{0.5, 0.95, null_double, 0.99, 0, 1};
    const auto results = op_quantiles(column, levels);
    ASSERT_EQ(results.size(), levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const auto got = values_of<double>(results[i]);
        ASSERT_EQ(got.size(), kept.size()) << levels[i];
        EXPECT_EQ(seconds_of(results[i]), seconds_of(op_quantile(column, levels[i]))) << levels[i];
        const auto alone = values_of<double>(op_quantile(column, levels[i]));
        for (std::size_t group = 0; group < kept.size(); ++group) {
            double want = alone[group];
            if (const auto * map = std::get_if<yvo::frequency_map<double>>(&kept[group]))
                want = std::isnan(levels[i]) ? null_double : counted_quantile(*map, levels[i]);
            if (const auto * map = std::get_if<yvo::frequency_map<std::int64_t>>(&kept[group]))
                want = std::isnan(levels[i]) ? null_double : counted_quantile(*map, levels[i]);
            EXPECT_TRUE(std::isnan(want) ? std::isnan(got[group]) : got[group] == want)
                << "level " << levels[i] << ", group " << group << ": " << got[group] << " against " << want;
        }
    }
}

TEST(column_table_and_timestamp, carry_the_timestamps)
{
    auto operand = column_of<double>(0, {{3, 1.0}, {1, null_double}});
    std::get<storage<double>>(operand->storage).push_back(yvo::timespec::null(), 2.0);
    for (const column_ptr & c : {operand, strings({"a", ""}), series<std::int64_t>(4, {1, 2, 3})}) {
        const auto table = op_table(c, yvo::make_alias("tbl"));
        EXPECT_EQ(table->value_type, yvo_query_result_string);
        EXPECT_EQ(texts_of(table), std::vector<std::string>(c->size(), "tbl"));
        EXPECT_EQ(seconds_of(table), seconds_of(c));
        const auto stamps = op_timestamp(c);
        EXPECT_EQ(stamps->value_type, yvo_query_result_timestamp);
        const auto & s = std::get<storage<yvo::timespec>>(stamps->storage);
        EXPECT_TRUE(std::equal(s.values.begin(), s.values.end(), s.timestamps.begin()));
        EXPECT_EQ(seconds_of(stamps), seconds_of(c));
    }
    const auto shared = op_table(operand, yvo::make_alias("x"));
    const auto & names = std::get<storage<yvo::shared_buffer>>(shared->storage).values;
    EXPECT_EQ(names[0].get(), names[2].get());
    EXPECT_EQ(texts_of(op_table(ints({1}), yvo::make_alias(""))), std::vector<std::string>{""});
    EXPECT_EQ(op_table(nullptr, yvo::make_alias("x"))->size(), 0u);
    EXPECT_EQ(op_timestamp(nullptr)->size(), 0u);
}

} // namespace YVO_FILE_ID
