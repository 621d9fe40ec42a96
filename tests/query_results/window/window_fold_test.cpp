#include "window_test_support.hpp"

#include "kernel/aggregators/aggregator.hpp"
#include "query_results/columns/row_fold.hpp"
#include "query_results/window/window_fold.hpp"
#include "query_results/window/window_frame.hpp"
#include "query_results/window/window_kernel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>

namespace YVO_FILE_ID {

using namespace window_test;
using yvo::aggregation_type;
namespace agg = yvo::aggregation;
namespace row_fold = yvo::query::row_fold;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::int64_t int_max = std::numeric_limits<std::int64_t>::max();

// Equal down to the bits: the same alternative, and its bytes the same (a
// -0.0 is not a 0.0, a NaN equals its own bits).
bool same_bits(const agg::partial_result & a, const agg::partial_result & b)
{
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto & left) {
            using A = std::remove_cvref_t<decltype(left)>;
            const auto & right = std::get<A>(b);
            if constexpr (std::is_empty_v<A>)
                return true;
            else if constexpr (std::is_trivially_copyable_v<A>)
                return std::memcmp(&left, &right, sizeof(A)) == 0;
            else
                return a == b;
        },
        a);
}

template <typename T> bool same_value_bits(const T & a, const T & b)
{
    if constexpr (std::is_same_v<T, double>)
        return std::memcmp(&a, &b, sizeof a) == 0;
    else
        return a == b;
}

// Stamps that ascend with repeats: 0, 0, 0.4 s, 0.4 s, 0.8 s, ...
std::vector<yvo::timespec> ascending_stamps(std::size_t rows)
{
    std::vector<yvo::timespec> ts;
    for (std::size_t i = 0; i < rows; ++i) {
        const auto ns = static_cast<std::int64_t>(i / 2) * 400'000'000;
        ts.push_back({ns / ns_per_s, ns % ns_per_s});
    }
    return ts;
}

const std::vector<double> awkward_doubles{
    -0.0,  -0.0,  0.0,    nan,   1.0,  -1.0, 0.1,    0.2,  0.30000000000000004,
    1e308, 1e308, -1e308, inf,   -inf, nan,  5e-324, -0.0, 2.5,
    2.5,   1e16,  1.0,    -1e16, -0.0, nan,  3.0,    3.0};

const std::vector<std::int64_t> awkward_ints{int_max,
                                             int_max,
                                             null_int,
                                             -1,
                                             0,
                                             int_max,
                                             (std::int64_t{1} << 53) + 1,
                                             3,
                                             -int_max,
                                             null_int,
                                             7,
                                             7,
                                             -7,
                                             int_max,
                                             int_max,
                                             int_max,
                                             0,
                                             null_int,
                                             -(std::int64_t{1} << 53),
                                             1};

// The typed folds against row_fold's merge per row, over every run of rows.
template <typename T> void expect_typed_folds_equal_row_fold(const std::vector<T> & values)
{
    const auto ts = ascending_stamps(values.size());
    const std::span<const yvo::timespec> stamps{ts};
    const std::span<const T> rows{values};
    for (const auto type : {aggregation_type::count, aggregation_type::sum, aggregation_type::arithmetic_mean,
                            aggregation_type::min, aggregation_type::max}) {
        std::visit(
            [&](const auto & aggregator) {
                using X = std::remove_cvref_t<decltype(aggregator)>;
                EXPECT_TRUE((yvo::query::window_fold::has_typed_fold<X, T>)) << static_cast<unsigned>(type);
                for (std::size_t a = 0; a <= values.size(); ++a) {
                    for (std::size_t b = a; b <= values.size(); ++b) {
                        const auto got = yvo::query::window_fold::fold_frame(
                            aggregator, stamps.subspan(a, b - a), rows.subspan(a, b - a),
                            yvo_query_result_none);
                        const auto expected = row_fold::fold_rows_with(
                            aggregator,
                            row_fold::fold_rows<T>{stamps.subspan(a, b - a), rows.subspan(a, b - a)},
                            yvo_query_result_none);
                        EXPECT_TRUE(same_bits(got, expected))
                            << static_cast<unsigned>(type) << " rows " << a << " to " << b;
                    }
                }
            },
            agg::make_aggregator(type));
    }
}

TEST(window_fold, typed_folds_equal_the_merge_per_row_over_doubles)
{
    expect_typed_folds_equal_row_fold(awkward_doubles);
}

TEST(window_fold, typed_folds_equal_the_merge_per_row_over_int64)
{
    expect_typed_folds_equal_row_fold(awkward_ints);
}

// The search from a hint finds the partition point of every bound, from
// every hint.
TEST(window_fold, partition_point_from_any_hint_is_the_partition_point)
{
    const auto ts = ascending_stamps(23);
    const std::span<const yvo::timespec> stamps{ts};
    for (std::int64_t bound_ns = -400'000'000; bound_ns <= 5'200'000'000; bound_ns += 200'000'000) {
        const yvo::timespec bound{bound_ns / ns_per_s, bound_ns % ns_per_s};
        const auto before = [&](const yvo::timespec & t) { return t < bound; };
        const auto expected =
            static_cast<std::size_t>(std::partition_point(ts.begin(), ts.end(), before) - ts.begin());
        for (std::size_t hint = 0; hint <= ts.size(); ++hint)
            EXPECT_EQ(yvo::query::partition_point_from(stamps, hint, before), expected)
                << bound_ns << " from " << hint;
    }
}

range_clause clause_of(range_clause::frame_bound begin, range_clause::frame_bound end)
{
    range_clause clause;
    clause.begin = std::move(begin);
    clause.end = std::move(end);
    return clause;
}

range_clause::frame_bound offset_of(yvo::time::duration d)
{
    return range_clause::timestamp_offset{d};
}

// The frame kinds: offsets from the row (time parts, a calendar part, frames
// that are empty), unbounded sides, fixed stamps and a bare duration after
// the start.
std::vector<range_clause> frame_kinds()
{
    using yvo::time::duration;
    return {
        clause_of(offset_of(duration{.seconds = -1}), offset_of(duration{})),
        clause_of(offset_of(duration{.nanoseconds = -400'000'000}),
                  offset_of(duration{.nanoseconds = 400'000'000})),
        clause_of(offset_of(duration{}), offset_of(duration{})),
        clause_of(offset_of(duration{.nanoseconds = 800'000'000}), offset_of(duration{.seconds = 2})),
        clause_of(offset_of(duration{.seconds = 1, .nanoseconds = -1'800'000'000}),
                  offset_of(duration{.nanoseconds = 1'000'000'001})),
        clause_of(offset_of(duration{.days = -1}), offset_of(duration{})),
        clause_of(std::monostate{}, std::monostate{}),
        clause_of(std::monostate{}, offset_of(duration{})),
        clause_of(offset_of(duration{.seconds = -2}), std::monostate{}),
        clause_of(yvo::timespec{1, 0}, yvo::timespec{3, 500'000'000}),
        clause_of(yvo::timespec{2, 0}, offset_of(duration{})),
        clause_of(offset_of(duration{.seconds = -1}), duration{.seconds = 1, .nanoseconds = 200'000'000}),
    };
}

// Each row's frame resolved and its rows picked by a scan of the whole
// partition, folded by row_fold and emplaced into a new column.
template <typename T>
column_ptr recompute(aggregation_type type, yvo_query_result_value_type_t kind,
                     const std::vector<yvo::timespec> & ts, const std::vector<T> & values,
                     const range_clause & clause)
{
    auto expected =
        std::make_shared<yvo::query::timestamped_column>(yvo::query::window_output_kind(type, kind), type);
    std::visit(
        [&](const auto & aggregator) {
            for (const auto & row : ts) {
                const auto frame = yvo::query::resolve_frame_spec(clause, row);
                std::size_t first = ts.size();
                std::size_t count = 0;
                for (std::size_t j = 0; j < ts.size(); ++j) {
                    if (frame.empty() || !frame.contains(ts[j])) continue;
                    first = std::min(first, j);
                    ++count;
                }
                const agg::partial_result partial =
                    count == 0
                        ? agg::partial_result{agg::empty_result{}}
                        : row_fold::fold_rows_with(
                              aggregator,
                              row_fold::fold_rows<T>{std::span<const yvo::timespec>{ts}.subspan(first, count),
                                                     std::span<const T>{values}.subspan(first, count)},
                              yvo_query_result_none);
                expected->emplace_aggregation(partial, row, 1,
                                              yvo::query::timestamped_column::emplace_style::append);
            }
        },
        agg::make_aggregator(type));
    return expected;
}

template <typename T>
void expect_window_equals_recomputation(yvo_query_result_value_type_t kind, const std::vector<T> & values)
{
    const auto ts = ascending_stamps(values.size());
    const auto argument = stamped<T>(kind, ts, values);
    const auto clauses = frame_kinds();
    for (std::size_t c = 0; c < clauses.size(); ++c) {
        for (const auto type :
             {aggregation_type::count, aggregation_type::sum, aggregation_type::arithmetic_mean,
              aggregation_type::min, aggregation_type::max}) {
            const auto got = window(type, argument, clauses[c]);
            const auto expected = recompute(type, kind, ts, values, clauses[c]);
            ASSERT_EQ(got->storage.index(), expected->storage.index());
            std::visit(
                [&](const auto & s) {
                    using S = std::remove_cvref_t<decltype(s)>;
                    const auto & e = std::get<S>(expected->storage);
                    ASSERT_EQ(s.size(), e.size());
                    for (std::size_t i = 0; i < s.size(); ++i) {
                        EXPECT_EQ(s.timestamps[i], e.timestamps[i]);
                        EXPECT_TRUE(same_value_bits(s.values[i], e.values[i]))
                            << "clause " << c << " type " << static_cast<unsigned>(type) << " row " << i;
                    }
                },
                got->storage);
            const auto got_partials = partials_of(got);
            const auto expected_partials = partials_of(expected);
            ASSERT_EQ(got_partials.size(), expected_partials.size());
            for (std::size_t i = 0; i < got_partials.size(); ++i)
                EXPECT_TRUE(same_bits(got_partials[i], expected_partials[i]))
                    << "clause " << c << " type " << static_cast<unsigned>(type) << " partial " << i;
        }
    }
}

TEST(window_fold, window_over_doubles_equals_a_recomputation_bit_for_bit)
{
    expect_window_equals_recomputation<double>(yvo_query_result_double, awkward_doubles);
}

TEST(window_fold, window_over_int64_equals_a_recomputation_bit_for_bit)
{
    expect_window_equals_recomputation<std::int64_t>(yvo_query_result_int64, awkward_ints);
}

// Longer random runs, where the frames slide over many rows.
TEST(window_fold, window_over_random_doubles_equals_a_recomputation_bit_for_bit)
{
    std::mt19937_64 random{5};
    std::vector<double> values;
    for (int i = 0; i < 300; ++i) {
        const auto pick = random() % 20;
        values.push_back(pick == 0   ? nan
                         : pick == 1 ? -0.0
                                     : std::ldexp(static_cast<double>(random() % 2'000) - 1'000.0,
                                                  static_cast<int>(random() % 60) - 30));
    }
    expect_window_equals_recomputation<double>(yvo_query_result_double, values);
}

// The resolver with the clause read once gives resolve_frame_spec's frame,
// for stamps whose nanoseconds lie outside a second, seconds that wrap and
// every kind of bound.
TEST(window_fold, frame_resolver_equals_resolve_frame_spec)
{
    using yvo::time::duration;
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    const std::vector<yvo::timespec> rows{
        {0, 0},     {0, 999'999'999},      {-1, 500'000'000},
        {12, -1},   {12, 2'000'000'000},   {int_max, 999'999'999},
        {least, 0}, yvo::timespec::null(), {1'700'000'000, 123},
        {5, least},
    };
    const std::vector<range_clause::frame_bound> bounds{
        offset_of(duration{}),
        offset_of(duration{.nanoseconds = -1}),
        offset_of(duration{.nanoseconds = -1'000'000'001}),
        offset_of(duration{.seconds = 2, .nanoseconds = 1'500'000'000}),
        offset_of(duration{.seconds = -3, .nanoseconds = 3'000'000'007}),
        offset_of(duration{.seconds = int_max, .nanoseconds = 999'999'999}),
        offset_of(duration{.nanoseconds = least}),
        offset_of(duration{.days = 1, .seconds = -5}),
        offset_of(duration{.months = -1}),
        std::monostate{},
        yvo::timespec{7, 0},
        duration{.seconds = 30},
    };
    for (std::size_t b = 0; b < bounds.size(); ++b) {
        for (std::size_t e = 0; e < bounds.size(); ++e) {
            const auto clause = clause_of(bounds[b], bounds[e]);
            const yvo::query::frame_resolver resolve(clause);
            for (const auto & row : rows) {
                const auto expected = yvo::query::resolve_frame_spec(clause, row);
                const auto got = resolve(row);
                EXPECT_EQ(got, expected) << b << " " << e << " at " << row.tv_sec << " " << row.tv_nsec;
            }
        }
    }
}

} // namespace YVO_FILE_ID
