#include "simd/kernel_test_support.hpp"
#include "simd/range_functions.hpp"
#include "simd/range_functions_avx2.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace yvo::simd {
namespace YVO_FILE_ID {

using testing::on_both_paths;
using testing::placed;
using testing::same_bits;

constexpr std::int64_t null64 = std::numeric_limits<std::int64_t>::min();
const double nan = std::numeric_limits<double>::quiet_NaN();

class both_paths : public testing::each_path
{
};

INSTANTIATE_TEST_SUITE_P(paths, both_paths, testing::all_paths);

TEST_P(both_paths, empty_ranges)
{
    const std::int64_t * i = nullptr;
    const double * d = nullptr;
    EXPECT_FALSE(contains_null(i, i));
    EXPECT_FALSE(contains_null(d, d));
    EXPECT_EQ(count_nulls(i, i), 0u);
    EXPECT_EQ(count_nulls(d, d), 0u);
    EXPECT_EQ(sum(i, i), 0);
    EXPECT_TRUE(same_bits(sum(d, d), 0.0));
    EXPECT_EQ(product(i, i), 1);
    EXPECT_TRUE(same_bits(product(d, d), 1.0));
    EXPECT_EQ(sum_of_squares(i, i), 0);
    EXPECT_TRUE(same_bits(sum_of_squares(d, d), 0.0));
}

TEST_P(both_paths, int64_null_takes_part_in_the_sum_only)
{
    const std::int64_t values[] = {null64, 5};
    EXPECT_EQ(sum(std::begin(values), std::end(values)), static_cast<std::int64_t>(0x8000000000000005ull));
    EXPECT_EQ(product(std::begin(values), std::end(values)), 5);
    EXPECT_EQ(sum_of_squares(std::begin(values), std::end(values)), 25);

    const std::int64_t nulls[] = {null64, null64, null64};
    EXPECT_EQ(product(std::begin(nulls), std::end(nulls)), 1);
    EXPECT_EQ(sum_of_squares(std::begin(nulls), std::end(nulls)), 0);
    EXPECT_TRUE(contains_null(std::begin(nulls), std::end(nulls)));
    EXPECT_EQ(count_nulls(std::begin(nulls), std::end(nulls)), 3u);
}

TEST_P(both_paths, int64_arithmetic_wraps)
{
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    const std::vector<std::int64_t> values(40, big);
    // 40 x (2^63 - 1) mod 2^64 = -40 mod 2^64 ... as signed: -40 + 2^64 * k.
    EXPECT_EQ(sum(values.data(), values.data() + values.size()), -40);
    const std::int64_t factors[] = {big, 2, 3};
    EXPECT_EQ(product(std::begin(factors), std::end(factors)), -6);
    const std::int64_t squares[] = {big, big};
    EXPECT_EQ(sum_of_squares(std::begin(squares), std::end(squares)), 2);
}

TEST_P(both_paths, double_nan_is_null_and_spreads)
{
    for (std::size_t offset : testing::test_offsets) {
        placed<double> values({1.0, 2.0, nan, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0}, offset);
        EXPECT_TRUE(contains_null(values.begin(), values.end()));
        EXPECT_EQ(count_nulls(values.begin(), values.end()), 1u);
        EXPECT_TRUE(std::isnan(sum(values.begin(), values.end())));
        EXPECT_TRUE(std::isnan(product(values.begin(), values.end())));
        EXPECT_TRUE(std::isnan(sum_of_squares(values.begin(), values.end())));
    }
}

TEST_P(both_paths, sum_of_negative_zero_is_positive_zero)
{
    const double values[] = {-0.0};
    EXPECT_TRUE(same_bits(sum(std::begin(values), std::end(values)), 0.0));
}

TEST_P(both_paths, every_seventh_nan_counts_143_at_any_alignment)
{
    std::vector<double> values(1000, 1.5);
    for (std::size_t i = 0; i < values.size(); i += 7)
        values[i] = nan;
    for (std::size_t offset : testing::test_offsets) {
        placed<double> at(values, offset);
        EXPECT_EQ(count_nulls(at.begin(), at.end()), 143u) << offset;
    }
}

TEST(range_functions, double_sum_groups_by_the_addresses_boundaries)
{
    // The same four values sum differently when they all fall in the head
    // (one at a time) and when they form one middle group (lane sums added
    // in pairs).
    const std::initializer_list<double> values{1e16, 1.0, -1e16, 1.0};
    placed<double> aligned(values, 0);
    placed<double> shifted(values, 8);
    // Lanes: ((1e16 + -1e16) + (1 + 1)) = 2.
    EXPECT_EQ(sum_avx2(aligned.begin(), aligned.end()), 2.0);
    // Head, in order: ((1e16 + 1) - 1e16) + 1 = 1 (1e16 + 1 rounds to 1e16).
    EXPECT_EQ(sum_avx2(shifted.begin(), shifted.end()), 1.0);
}

TEST(range_functions, sum_of_squares_rounds_the_first_four_squares_without_a_middle)
{
    // Five values 8 bytes past a boundary: the head is three values and only
    // two follow the boundary, so there is no middle. For these values the
    // four rounded squares give another sum than fused ones.
    const std::initializer_list<double> values{0x1.66d1381f32395p-1, 0x1.68c2b6f0694afp-1,
                                               0x1.2d443adb38596p+0, 0x1.102588106ba14p-1,
                                               0x1.06beb02c637aap+0};
    const double rounded = [&] {
        double s = 0.0;
        auto x = values.begin();
        for (int i = 0; i < 4; ++i, ++x)
            s = s + *x * *x;
        return std::fma(*x, *x, s);
    }();
    const double fused = [&] {
        double s = 0.0;
        for (double x : values)
            s = std::fma(x, x, s);
        return s;
    }();
    ASSERT_FALSE(same_bits(rounded, fused));
    placed<double> at(values, 8);
    const auto got = on_both_paths([&] { return sum_of_squares(at.begin(), at.end()); });
    EXPECT_TRUE(same_bits(got.scalar, rounded));
    EXPECT_TRUE(same_bits(got.vector, rounded));
}

TEST(range_functions, timestamp_nulls_need_both_fields)
{
    const yvo::timespec values[] = {{null64, 0}, {0, null64}, {null64, null64}, {1, 2}};
    EXPECT_TRUE(contains_null(std::begin(values), std::end(values)));
    EXPECT_EQ(count_nulls(std::begin(values), std::end(values)), 1u);
    EXPECT_FALSE(contains_null(std::begin(values), std::begin(values) + 2));
}

TEST(range_functions, slice_nulls_are_missing_or_empty)
{
    const std::uint8_t bytes[] = {1, 2, 3};
    const yvo::slice values[] = {{bytes, bytes + 3}, {nullptr, bytes + 1}, {bytes + 1, bytes + 1}, {}};
    EXPECT_EQ(count_nulls(std::begin(values), std::end(values)), 3u);
    EXPECT_FALSE(contains_null(std::begin(values), std::begin(values) + 1));
    EXPECT_TRUE(contains_null(std::begin(values) + 1, std::begin(values) + 2));
}

// Randomized: both paths give the same bits for every length around the
// vector widths and every distance from a 32-byte boundary.
TEST(range_functions, vector_and_scalar_paths_agree)
{
    std::mt19937_64 rng{20261217};
    for (std::size_t n : testing::test_lengths()) {
        for (std::size_t offset : testing::test_offsets) {
            for (double null_rate : {0.0, 0.05, 1.0}) {
                SCOPED_TRACE(::testing::Message()
                             << "n=" << n << " offset=" << offset << " nulls=" << null_rate);
                placed<std::int64_t> ints(testing::random_int64(rng, n, false, null_rate), offset);
                placed<double> doubles(testing::random_doubles(rng, n, false, null_rate), offset);
                const auto i0 = ints.begin();
                const auto i1 = ints.end();
                const auto d0 = doubles.begin();
                const auto d1 = doubles.end();

                auto ci = on_both_paths([&] { return contains_null(i0, i1); });
                EXPECT_EQ(ci.scalar, ci.vector);
                auto cd = on_both_paths([&] { return contains_null(d0, d1); });
                EXPECT_EQ(cd.scalar, cd.vector);
                auto ni = on_both_paths([&] { return count_nulls(i0, i1); });
                EXPECT_EQ(ni.scalar, ni.vector);
                auto nd = on_both_paths([&] { return count_nulls(d0, d1); });
                EXPECT_EQ(nd.scalar, nd.vector);
                auto si = on_both_paths([&] { return sum(i0, i1); });
                EXPECT_EQ(si.scalar, si.vector);
                auto sd = on_both_paths([&] { return sum(d0, d1); });
                EXPECT_TRUE(same_bits(sd.scalar, sd.vector)) << sd.scalar << " " << sd.vector;
                auto pd = on_both_paths([&] { return product(d0, d1); });
                EXPECT_TRUE(same_bits(pd.scalar, pd.vector)) << pd.scalar << " " << pd.vector;
                auto qd = on_both_paths([&] { return sum_of_squares(d0, d1); });
                EXPECT_TRUE(same_bits(qd.scalar, qd.vector)) << qd.scalar << " " << qd.vector;
            }
        }
    }
}

TEST(range_functions, null_counts_match_a_plain_count)
{
    std::mt19937_64 rng{7};
    for (std::size_t n : testing::test_lengths()) {
        for (std::size_t offset : testing::test_offsets) {
            const auto ints = testing::random_int64(rng, n, true, 0.3);
            const auto doubles = testing::random_doubles(rng, n, true, 0.3);
            std::uint64_t int_nulls = 0, double_nulls = 0;
            for (auto x : ints)
                int_nulls += x == null64;
            for (auto x : doubles)
                double_nulls += std::isnan(x);
            placed<std::int64_t> i(ints, offset);
            placed<double> d(doubles, offset);
            EXPECT_EQ(count_nulls(i.begin(), i.end()), int_nulls);
            EXPECT_EQ(count_nulls(d.begin(), d.end()), double_nulls);
            EXPECT_EQ(contains_null(i.begin(), i.end()), int_nulls != 0);
            EXPECT_EQ(contains_null(d.begin(), d.end()), double_nulls != 0);
        }
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::simd
