#include "kernel/aggregators/aggregator.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace yvo::aggregation {
namespace YVO_FILE_ID {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t two_62 = std::int64_t{1} << 62;

yvo::timespec at(std::int64_t s, std::int64_t ns = 0)
{
    return {s, ns};
}

template <typename T, typename X> T merged(const X & aggregator, const T & a, const T & b)
{
    const partial_result r = aggregator.merge_results(partial_result{a}, partial_result{b});
    return std::get<T>(r.as_variant());
}

TEST(extremum_combines, ties_go_left_and_counts_add)
{
    using point = data_point<double>;
    const auto m = merged(max_aggregator{}, point{at(10), 5.0, 2}, point{at(20), 5.0, 3});
    EXPECT_EQ(m.timestamp, at(10));
    EXPECT_EQ(m.value, 5.0);
    EXPECT_EQ(m.count, 5u);

    struct row
    {
        double left, right;
        double min, max, abs_min, abs_max;
    };
    const row rows[] = {
        {3.0, -7.0, -7.0, 3.0, 3.0, -7.0},
        {-7.0, 7.0, -7.0, 7.0, -7.0, -7.0},
        {nan, 1.0, nan, nan, nan, nan}, // an unordered comparison keeps the left value
        {1.0, nan, 1.0, 1.0, 1.0, 1.0},
    };
    for (const auto & r : rows) {
        const point a{at(1), r.left, 1};
        const point b{at(2), r.right, 1};
        auto same = [](double x, double y) {
            return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
        };
        EXPECT_TRUE(same(merged(min_aggregator{}, a, b).value, r.min)) << r.left << " " << r.right;
        EXPECT_TRUE(same(merged(max_aggregator{}, a, b).value, r.max)) << r.left << " " << r.right;
        EXPECT_TRUE(same(merged(abs_min_aggregator{}, a, b).value, r.abs_min)) << r.left << " " << r.right;
        EXPECT_TRUE(same(merged(abs_max_aggregator{}, a, b).value, r.abs_max)) << r.left << " " << r.right;
        EXPECT_EQ(merged(max_aggregator{}, a, b).count, 2u);
    }
}

TEST(extremum_combines, a_side_without_values_gives_way_whole)
{
    using point = data_point<std::int64_t>;
    const point none{};
    const point some{at(3), -4, 6};
    for (const auto & r : {merged(min_aggregator{}, none, some), merged(min_aggregator{}, some, none)}) {
        EXPECT_EQ(r.timestamp, at(3));
        EXPECT_EQ(r.value, -4);
        EXPECT_EQ(r.count, 6u);
    }
    // The smallest int64 keeps its own magnitude and ranks below every other.
    const auto r = merged(abs_max_aggregator{}, point{at(1), 1, 1},
                          point{at(2), std::numeric_limits<std::int64_t>::min(), 1});
    EXPECT_EQ(r.value, 1);
}

TEST(extremum_combines, timestamps_compare_by_their_distance_from_the_epoch)
{
    using point = data_point<yvo::timespec>;
    const auto r =
        merged(abs_max_aggregator{}, point{at(1), at(2, 900000000), 1}, point{at(2), at(-3, 0), 1});
    EXPECT_EQ(r.value, at(-3, 0));
    // -0.5 s is {-1, 500000000}: nearer the epoch than 0.6 s.
    const auto s =
        merged(abs_max_aggregator{}, point{at(1), at(0, 600000000), 1}, point{at(2), at(-1, 500000000), 1});
    EXPECT_EQ(s.value, at(0, 600000000));
    EXPECT_EQ(
        merged(abs_min_aggregator{}, point{at(1), at(0, 600000000), 1}, point{at(2), at(-1, 500000000), 1})
            .value,
        at(-1, 500000000));
    EXPECT_EQ(merged(min_aggregator{}, point{at(1), at(5, 1), 1}, point{at(2), at(5, 0), 1}).value, at(5, 0));
}

TEST(first_last_combines, pick_by_timestamp_with_count_one)
{
    using point = data_point<double>;
    const point early{at(10), 1.0, 4};
    const point late{at(20), 2.0, 3};
    EXPECT_EQ(merged(first_aggregator{}, late, early).value, 1.0);
    EXPECT_EQ(merged(first_aggregator{}, late, early).count, 1u);
    EXPECT_EQ(merged(last_aggregator{}, late, early).value, 2.0);
    EXPECT_EQ(merged(last_aggregator{}, early, late).count, 1u);
    // Equal timestamps: first keeps the left point, last takes the right one.
    const point twin{at(10), 9.0, 1};
    EXPECT_EQ(merged(first_aggregator{}, early, twin).value, 1.0);
    EXPECT_EQ(merged(last_aggregator{}, early, twin).value, 9.0);
    // A side of count 0 gives way with all its fields.
    EXPECT_EQ(merged(first_aggregator{}, point{}, early).count, 4u);

    const data_point<shared_buffer> blob{at(1), make_shared_buffer(yvo::slice{std::string_view{"x"}}), 1};
    const auto shared = merged(first_aggregator{}, blob, data_point<shared_buffer>{at(2), {}, 1});
    EXPECT_EQ(shared.value.get(), blob.value.get());
}

TEST(accumulation_combines, a_counted_nan_stays_and_counts_add)
{
    using acc = accumulation_result<double>;
    // A side that counted values and holds NaN summed opposite infinities:
    // whatever it meets, in either order, the whole is NaN (the NULL).
    constexpr double inf = std::numeric_limits<double>::infinity();
    const auto s = merged(sum_aggregator{}, acc{2, nan}, acc{3, 6.0});
    EXPECT_EQ(s.count, 5u);
    EXPECT_TRUE(std::isnan(s.value));
    for (const auto & [left, right] :
         {std::pair{acc{2, nan}, acc{1, inf}}, std::pair{acc{1, -inf}, acc{2, nan}},
          std::pair{acc{1, inf}, acc{1, -inf}}}) {
        EXPECT_TRUE(std::isnan(merged(sum_aggregator{}, left, right).value));
        EXPECT_TRUE(std::isnan(merged(sum_aggregator{}, right, left).value));
    }
    EXPECT_TRUE(std::isnan(merged(product_aggregator{}, acc{1, inf}, acc{1, 0.0}).value));
    EXPECT_EQ(merged(sum_aggregator{}, acc{2, 1.5}, acc{3, 6.0}).value, 7.5);
    EXPECT_EQ(merged(product_aggregator{}, acc{2, 1.5}, acc{3, 6.0}).value, 9.0);
    EXPECT_EQ(merged(sum_aggregator{}, acc{0, 100.0}, acc{3, 6.0}).value, 6.0);
    EXPECT_TRUE(std::isnan(merged(sum_aggregator{}, acc{1, nan}, acc{1, nan}).value));
    EXPECT_EQ(sum_aggregator{}
                  .merge_results(partial_result{acc{1, 1.0}},
                                 partial_result{accumulation_result<std::int64_t>{1, 1.0, 1}})
                  .index(),
              2u);
}

TEST(accumulation_combines, int64_sums_wrap_and_magnitudes_saturate)
{
    using acc = accumulation_result<std::int64_t>;
    const acc big{1, 9.2e18, int64_max};
    const acc one{1, 1.0, 1};
    EXPECT_EQ(merged(sum_aggregator{}, big, one).int_value, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(merged(squared_sum_aggregator{}, big, one).int_value, int64_max);
    EXPECT_EQ(merged(sum_of_abs_aggregator{}, big, one).int_value, int64_max);
    // The product saturates too, rather than wrapping to 0.
    const auto p = merged(product_aggregator{}, acc{1, 0x1p62, two_62}, acc{1, 4.0, 4});
    EXPECT_EQ(p.int_value, int64_max);
    EXPECT_EQ(p.value, 0x1p64);
    EXPECT_EQ(merged(product_aggregator{}, acc{1, -0x1p62, -two_62}, acc{1, 4.0, 4}).int_value,
              std::numeric_limits<std::int64_t>::min() + 1);
    EXPECT_EQ(merged(product_aggregator{}, acc{1, 6.0, 6}, acc{2, -7.0, -7}).int_value, -42);
    // A NaN double marks the side without a value: both fields come from the other.
    const auto n =
        merged(sum_aggregator{}, acc{2, nan, std::numeric_limits<std::int64_t>::min()}, acc{1, 3.0, 3});
    EXPECT_EQ(n.count, 3u);
    EXPECT_EQ(n.int_value, 3);
}

TEST(moments_combines, add_counts_and_sums)
{
    const auto v = merged(variance_aggregator{}, moments<2>{3, {6.0, 14.0}}, moments<2>{2, {9.0, 41.0}});
    EXPECT_EQ(v.count, 5u);
    EXPECT_EQ(v.sums[0], 15.0);
    EXPECT_EQ(v.sums[1], 55.0);
    const auto empty_left =
        merged(variance_aggregator{}, moments<2>{0, {1.0, 1.0}}, moments<2>{3, {6.0, 14.0}});
    EXPECT_EQ(empty_left.sums[0], 6.0);
    EXPECT_EQ(
        merged(kurtosis_aggregator{}, moments<4>{1, {1, 1, 1, 1}}, moments<4>{1, {2, 4, 8, 16}}).sums[3],
        17.0);
    EXPECT_EQ(skewness_aggregator{}
                  .merge_results(partial_result{moments<3>{}}, partial_result{moments<2>{}})
                  .index(),
              2u);
}

TEST(moments_combines, sums_about_another_shift_move_onto_the_left_one)
{
    // Values 1, 2 about 1 and 4, 5 about 4: about 1 the right ones are 3, 4.
    const auto v =
        merged(kurtosis_aggregator{}, moments<4>{2, {1, 1, 1, 1}, 1.0}, moments<4>{2, {1, 1, 1, 1}, 4.0});
    EXPECT_EQ(v.count, 4u);
    EXPECT_EQ(v.shift, 1.0);
    EXPECT_EQ(v.sums,
              (std::array<double, 4>{0 + 1 + 3 + 4, 0 + 1 + 9 + 16, 0 + 1 + 27 + 64, 0 + 1 + 81 + 256}));
    // Raw sums from the wire (shift 0) still add as they are.
    const auto raw = merged(variance_aggregator{}, moments<2>{1, {0.1, 0.01}}, moments<2>{1, {0.2, 0.04}});
    EXPECT_EQ(raw.sums[0], 0.2 + 0.1);
    EXPECT_EQ(raw.sums[1], 0.04 + 0.01);
}

TEST(mean_combines, geometric_renormalises_and_harmonic_keeps_a_counted_nan)
{
    // Two products near the top of the double range multiply without overflow.
    const product_result big{1000, 0.75, 4000};
    const auto g = merged(geometric_mean_aggregator{}, big, big);
    EXPECT_EQ(g.count, 2000u);
    EXPECT_EQ(g.mantissa, 0.5625);
    EXPECT_EQ(g.exponent, 8000);
    const auto small =
        merged(geometric_mean_aggregator{}, product_result{1, 0.5, 2}, product_result{1, 0.5, 4});
    EXPECT_EQ(small.mantissa, 0.5);
    EXPECT_EQ(small.exponent, 5);

    using acc = accumulation_result<double>;
    // The reciprocals of 0.0 and -0.0 met on the left.
    const auto h = merged(harmonic_mean_aggregator{}, acc{2, nan}, acc{1, 0.25});
    EXPECT_EQ(h.count, 3u);
    EXPECT_TRUE(std::isnan(h.value));
    EXPECT_EQ(merged(harmonic_mean_aggregator{}, acc{2, 0.5}, acc{1, 0.25}).value, 0.75);
    EXPECT_EQ(harmonic_mean_aggregator{}
                  .merge_results(partial_result{accumulation_result<std::int64_t>{}},
                                 partial_result{accumulation_result<std::int64_t>{}})
                  .index(),
              2u);
}

TEST(change_combines, join_runs_in_time_order)
{
    using run = adjacent_count_result<std::int64_t>;
    const run early{3, 1, 2, at(10), 1};
    const run late{2, 2, 5, at(20), 1};
    for (const auto & r : {merged(adjacent_count_aggregator{}, early, late),
                           merged(adjacent_count_aggregator{}, late, early)}) {
        EXPECT_EQ(r.count, 5u);
        EXPECT_EQ(r.first, 1);
        EXPECT_EQ(r.last, 5);
        EXPECT_EQ(r.first_timestamp, at(10));
        EXPECT_EQ(r.adjacent_count, 2u); // the seam 2 -> 2 is no change
    }
    const run jump{1, 7, 7, at(30), 0};
    EXPECT_EQ(merged(adjacent_count_aggregator{}, early, jump).adjacent_count, 2u);

    using blob_run = adjacent_count_result<shared_buffer>;
    const auto a = make_shared_buffer(yvo::slice{std::string_view{"A"}});
    const auto a2 = make_shared_buffer(yvo::slice{std::string_view{"A"}});
    const auto b = make_shared_buffer(yvo::slice{std::string_view{"B"}});
    EXPECT_EQ(merged(adjacent_count_aggregator{}, blob_run{1, a, a, at(1), 0}, blob_run{1, a2, a2, at(2), 0})
                  .adjacent_count,
              0u);
    EXPECT_EQ(merged(adjacent_count_aggregator{}, blob_run{1, a, a, at(1), 0}, blob_run{1, b, b, at(2), 0})
                  .adjacent_count,
              1u);

    using change = sum_of_abs_changes_result<double>;
    const auto d = merged(sum_of_abs_changes_aggregator{}, change{2, 5.0, 1.0, at(20), 4.0},
                          change{2, 0.0, 3.0, at(10), 3.0});
    EXPECT_EQ(d.first, 0.0);
    EXPECT_EQ(d.last, 1.0);
    EXPECT_EQ(d.sum, 9.0); // 3 + 4 + |5 - 3|

    using ichange = sum_of_abs_changes_result<std::int64_t>;
    const auto s = merged(sum_of_abs_changes_aggregator{}, ichange{2, 0, int64_max, at(1), int64_max},
                          ichange{2, std::numeric_limits<std::int64_t>::min() + 1, 0, at(2), 5});
    EXPECT_EQ(s.sum, int64_max);
}

TEST(spread_combine, points_whole_from_their_side)
{
    using point = data_point<double>;
    using mm = minmax_result<point>;
    const mm a{2, point{at(1), 1.0, 2}, point{at(2), 5.0, 2}};
    const mm b{3, point{at(3), 1.0, 3}, point{at(4), 9.0, 3}};
    const auto r = merged(spread_aggregator{}, a, b);
    EXPECT_EQ(r.count, 5u);
    EXPECT_EQ(r.min.timestamp, at(1)); // equal minima keep the left point
    EXPECT_EQ(r.max.timestamp, at(4));
    EXPECT_EQ(r.max.count, 3u);
}

TEST(tdigest_combine, weightless_digests_give_way)
{
    yvo::tdigest empty_digest;
    yvo::tdigest zero;
    zero.centroids.push_back({4.0, 0});
    yvo::tdigest some;
    some.centroids.push_back({1.0, 2});
    EXPECT_EQ(merged(tdigest_aggregator{}, empty_digest, some), some);
    EXPECT_EQ(merged(tdigest_aggregator{}, some, zero), some);
    EXPECT_EQ(merged(tdigest_aggregator{}, zero, empty_digest), empty_digest); // the right one
    yvo::tdigest other;
    other.centroids.push_back({3.0, 1});
    EXPECT_EQ(merged(tdigest_aggregator{}, some, other).total(), 3u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::aggregation
