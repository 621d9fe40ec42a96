#include "kernel/objects/kernel_column.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace YVO_FILE_ID {

using yvo::kernel::column;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t null_int = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();

// Points one second apart from a base time of 1000 ms.
template <typename T> column<T> column_of(std::vector<T> values)
{
    yvo::timeseries<T> series;
    series.base_time = 1000;
    for (std::size_t i = 0; i < values.size(); ++i)
        series.time_offsets.push_back(std::chrono::nanoseconds{static_cast<std::int64_t>(i) * 1'000'000'000});
    series.values.assign(values.begin(), values.end());
    return column<T>{std::move(series)};
}

template <typename T> auto all(const column<T> & c)
{
    return std::pair{c.timestamps.begin(), c.timestamps.end()};
}

TEST(kernel_column, empty_ranges)
{
    const auto doubles = column_of<double>({});
    const auto [b, e] = all(doubles);
    EXPECT_EQ(doubles.count(b, e, true), 0u);
    const auto minimum = doubles.min(b, e, true);
    EXPECT_TRUE(minimum.timestamp.is_null());
    EXPECT_TRUE(std::isnan(minimum.value));
    EXPECT_EQ(minimum.count, 0u);
    EXPECT_EQ(doubles.sum(b, e, true).count, 0u);
    EXPECT_TRUE(std::isnan(doubles.sum(b, e, true).value));
    const auto split = doubles.split_product(b, e, true);
    EXPECT_EQ(split.count, 0u);
    EXPECT_EQ(split.mantissa, 0.5);
    EXPECT_EQ(split.exponent, 1);
    const auto changes = doubles.adjacent_count(b, e, true);
    EXPECT_EQ(changes.count, 0u);
    EXPECT_TRUE(std::isnan(changes.first));
    EXPECT_EQ(changes.first_timestamp, (yvo::timespec{0, 0}));
    const auto ints = column_of<std::int64_t>({});
    const auto [ib, ie] = all(ints);
    const auto sum = ints.sum(ib, ie, true);
    EXPECT_EQ(sum.int_value, null_int);
    EXPECT_TRUE(std::isnan(sum.value));
    EXPECT_EQ(ints.variance(ib, ie, true).count, 0u);
}

TEST(kernel_column, nulls_are_left_out)
{
    const auto c = column_of<double>({nan, 3.0, nan});
    const auto [b, e] = all(c);
    const auto minimum = c.min(b, e, true);
    EXPECT_EQ(minimum.value, 3.0);
    EXPECT_EQ(minimum.timestamp, (yvo::timespec{2, 0}));
    EXPECT_EQ(minimum.count, 3u);
    EXPECT_EQ(c.sum(b, e, true).count, 1u);
    EXPECT_EQ(c.sum(b, e, true).value, 3.0);
    EXPECT_EQ(c.count(b, e, true), 1u);
    EXPECT_TRUE(std::isnan(c.sum(b, e, false).value));
    EXPECT_EQ(c.sum(b, e, false).count, 3u);

    const auto ties = column_of<double>({2.0, 1.0, 1.0, nan});
    const auto [tb, te] = all(ties);
    EXPECT_EQ(ties.min(tb, te, true).timestamp, (yvo::timespec{2, 0}));
    EXPECT_EQ(ties.max(tb, te, true).timestamp, (yvo::timespec{1, 0}));
    const auto pairs = column_of<double>({5.0, 1.0, 5.0, 1.0, nan});
    const auto [pb, pe] = all(pairs);
    const auto extremes = pairs.minmax(pb, pe, true);
    EXPECT_EQ(extremes.min.timestamp, (yvo::timespec{2, 0}));
    EXPECT_EQ(extremes.max.timestamp, (yvo::timespec{3, 0}));
    EXPECT_EQ(extremes.count, 5u);
}

TEST(kernel_column, integer_sums_wrap_and_others_saturate)
{
    const auto wraps = column_of<std::int64_t>({int64_max, 1});
    auto [b, e] = all(wraps);
    const auto sum = wraps.sum(b, e, true);
    EXPECT_EQ(sum.count, 2u);
    // The wrap lands on the NULL value, yet the double keeps the exact sum
    // 2^63.
    EXPECT_EQ(sum.value, 9223372036854775808.0);
    EXPECT_EQ(sum.int_value, null_int);

    const auto squares = column_of<std::int64_t>({4294967296, 4294967296});
    std::tie(b, e) = all(squares);
    EXPECT_EQ(squares.sum_of_squares(b, e, true).value, 3.6893488147419103e19);
    EXPECT_EQ(squares.sum_of_squares(b, e, true).int_value, int64_max);

    const auto product = column_of<std::int64_t>({-4294967296, 4294967296});
    std::tie(b, e) = all(product);
    EXPECT_EQ(product.product(b, e, true).int_value, -int64_max);
    const auto two_63 = column_of<std::int64_t>({4611686018427387904, 2});
    std::tie(b, e) = all(two_63);
    EXPECT_EQ(two_63.product(b, e, true).int_value, int64_max);

    // Magnitudes cannot add up to a negative number.
    const auto magnitudes = column_of<std::int64_t>({int64_max, -int64_max});
    std::tie(b, e) = all(magnitudes);
    EXPECT_EQ(magnitudes.sum_of_abs(b, e, true).int_value, int64_max);
    const auto with_min = column_of<std::int64_t>({null_int, 5});
    std::tie(b, e) = all(with_min);
    EXPECT_EQ(with_min.sum_of_abs(b, e, false).int_value, int64_max);
    EXPECT_EQ(with_min.sum_of_abs(b, e, true).int_value, 5);

    const auto nulls = column_of<std::int64_t>({null_int, null_int});
    std::tie(b, e) = all(nulls);
    EXPECT_EQ(nulls.sum_of_reciprocals(b, e, true).count, 0u);
    EXPECT_EQ(nulls.sum_of_reciprocals(b, e, true).value, -9.223372036854776e18);
}

// The integers of products, squares and changes are exact and saturate; a
// timestamp's magnitude is its distance from the epoch.
TEST(kernel_column, int64_statistics_are_exact_and_saturate)
{
    struct row
    {
        std::vector<std::int64_t> values;
        std::int64_t product, squares, changes;
    };
    const row cases[] = {
        // The double product -2^63 read as NULL.
        {{-int64_max, 1}, -int64_max, int64_max, int64_max},
        // Above 2^53 the double rounds: 3037000499^2 = 9223372030926249001.
        {{3'037'000'499, 3'037'000'499}, 9'223'372'030'926'249'001, int64_max, 0},
        {{3'037'000'499, 2}, 6'074'000'998, 9'223'372'030'926'249'005, 3'037'000'497},
        // A swing between the extremes wrapped to -2.
        {{int64_max, -int64_max, int64_max}, -int64_max, int64_max, int64_max},
    };
    for (const auto & c : cases) {
        const auto values = column_of<std::int64_t>(c.values);
        const auto [b, e] = all(values);
        EXPECT_EQ(values.product(b, e, true).int_value, c.product) << c.values.front();
        EXPECT_EQ(values.sum_of_squares(b, e, true).int_value, c.squares) << c.values.front();
        EXPECT_EQ(values.sum_of_abs_changes(b, e, true).sum, c.changes) << c.values.front();
    }

    // -0.5 s is {-1, 500000000}: nearer the epoch than 0.7 s.
    const auto times = column_of<yvo::timespec>({{0, 700'000'000}, {-1, 500'000'000}});
    const auto [tb, te] = all(times);
    EXPECT_EQ(times.abs_min(tb, te, true).value, (yvo::timespec{-1, 500'000'000}));
    EXPECT_EQ(times.abs_max(tb, te, true).value, (yvo::timespec{0, 700'000'000}));
}

TEST(kernel_column, split_product_renormalises)
{
    const auto c = column_of<double>({8.0, 0.5});
    const auto [b, e] = all(c);
    const auto product = c.split_product(b, e, true);
    EXPECT_EQ(product.count, 2u);
    EXPECT_EQ(product.mantissa, 0.5);
    EXPECT_EQ(product.exponent, 3);
    // A long run of tiny factors keeps its mantissa normal.
    const auto tiny = column_of<double>(std::vector<double>(2000, 1e-300));
    const auto [tb, te] = all(tiny);
    const auto small = tiny.split_product(tb, te, true);
    EXPECT_GE(small.mantissa, 0.5);
    EXPECT_LT(small.mantissa, 1.0);
    EXPECT_NEAR(std::log2(small.mantissa) + static_cast<double>(small.exponent), 2000 * std::log2(1e-300),
                1e-6);
}

TEST(kernel_column, changes)
{
    const auto c = column_of<std::int64_t>({1, 1, 2, null_int, 2, 3});
    auto [b, e] = all(c);
    for (bool skip : {true, false}) {
        const auto changes = c.adjacent_count(b, e, skip);
        EXPECT_EQ(changes.count, 5u);
        EXPECT_EQ(changes.adjacent_count, 2u);
        EXPECT_EQ(changes.first, 1);
        EXPECT_EQ(changes.last, 3);
        EXPECT_EQ(changes.first_timestamp, (yvo::timespec{1, 0}));
    }
    const auto d = column_of<std::int64_t>({1, null_int, 4, 2});
    std::tie(b, e) = all(d);
    const auto sum = d.sum_of_abs_changes(b, e, true);
    EXPECT_EQ(sum.count, 3u);
    EXPECT_EQ(sum.sum, 5);
    EXPECT_EQ(sum.first, 1);
    EXPECT_EQ(sum.last, 2);
}

TEST(kernel_column, timestamps_from_base_and_offset)
{
    yvo::timeseries<double> series;
    series.base_time = 1000;
    series.time_offsets = {std::chrono::nanoseconds{1'500'000}, std::chrono::nanoseconds{-1}};
    series.values = {1.0, 2.0};
    const column<double> c{std::move(series)};
    EXPECT_EQ(c.timestamp_at(0), (yvo::timespec{1, 1'500'000}));
    // 1 s less a nanosecond, canonical.
    EXPECT_EQ(c.timestamp_at(1), (yvo::timespec{0, 999'999'999}));
}

TEST(kernel_column, slices_count_empty_as_null_and_copy_their_bytes)
{
    static const char bytes[] = "abcdef";
    const auto * data = reinterpret_cast<const std::uint8_t *>(bytes);
    yvo::timeseries<yvo::slice> series;
    series.time_offsets = {std::chrono::nanoseconds{0}, std::chrono::nanoseconds{1},
                           std::chrono::nanoseconds{2}, std::chrono::nanoseconds{3}};
    series.values = {yvo::slice{data, data + 2}, yvo::slice{data + 2, data + 2}, yvo::slice{},
                     yvo::slice{data + 2, data + 5}};
    const column<yvo::slice> copy{series};
    const auto [b, e] = all(copy);
    EXPECT_EQ(copy.count(b, e, true), 2u);
    EXPECT_EQ(copy.values[0].as_string_view(), "ab");
    EXPECT_EQ(copy.values[3].as_string_view(), "cde");
    EXPECT_NE(copy.values[0].data(), data);
    EXPECT_EQ(copy.values[1].data(), nullptr);
    EXPECT_EQ(copy.values[2].data(), nullptr);
    const auto changes = copy.adjacent_count(b, e, true);
    EXPECT_EQ(changes.count, 2u);
    EXPECT_EQ(changes.adjacent_count, 1u);
}

TEST(kernel_column, sketches)
{
    std::vector<double> values(100);
    std::iota(values.begin(), values.end(), 1.0);
    const auto c = column_of<double>(values);
    const auto [b, e] = all(c);
    EXPECT_EQ(c.tdigest(b, e, true).centroids.size(), 30u);
    const auto nulls = column_of<std::int64_t>({null_int, 5});
    const auto [nb, ne] = all(nulls);
    const auto digest = nulls.tdigest(nb, ne, true);
    ASSERT_EQ(digest.centroids.size(), 1u);
    EXPECT_EQ(digest.centroids[0], (yvo::tdigest::centroid{5, 1}));

    const auto q = column_of<std::int64_t>({10, 14});
    const auto [qb, qe] = all(q);
    const auto quantiles = q.qdigest(qb, qe, true);
    EXPECT_EQ(quantiles.base, 10);
    EXPECT_EQ(quantiles.range, 5);
    EXPECT_EQ(quantiles.universe, 8u);
    EXPECT_EQ(quantiles.nodes.size(), 2u);
    EXPECT_EQ(quantiles.nodes.at(8), 1u);
    EXPECT_EQ(quantiles.nodes.at(12), 1u);

    const auto repeated = column_of<std::int64_t>({-3, -3, 5});
    const auto [rb, re] = all(repeated);
    const auto r = repeated.qdigest(rb, re, true);
    EXPECT_EQ(r.universe, 16u);
    EXPECT_EQ(r.nodes.at(16), 2u);
    EXPECT_EQ(r.nodes.at(24), 1u);

    const auto wide = column_of<std::int64_t>({null_int, 0});
    const auto [wb, we] = all(wide);
    const auto w = wide.qdigest(wb, we, false);
    EXPECT_EQ(w.universe, absl::uint128{1} << 64);

    const auto empty = column_of<std::int64_t>({null_int});
    const auto [eb, ee] = all(empty);
    const auto none = empty.qdigest(eb, ee, true);
    EXPECT_EQ(none.total, 0u);
    EXPECT_EQ(none.base, 0);
    EXPECT_TRUE(none.nodes.empty());

    // Infinities neither count nor stretch the bounds.
    const auto doubles = column_of<double>({2.5, std::numeric_limits<double>::infinity(), 2.53, nan});
    const auto [db, de] = all(doubles);
    const auto d = doubles.qdigest(db, de, true);
    EXPECT_EQ(d.max, 2.53);
    EXPECT_EQ(d.total, 2u);
    EXPECT_EQ(d.range, 3);
    EXPECT_EQ(d.nodes.at(4), 1u);
    EXPECT_EQ(d.nodes.at(6), 1u);
}

} // namespace YVO_FILE_ID
