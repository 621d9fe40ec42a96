#include "compression/analyze.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace yvo::compression {
namespace YVO_FILE_ID {

using values = std::vector<std::int64_t>;

TEST(Analysis, EmptyAndTinyBlocks)
{
    const statistics none = analyze_probabilistic(nullptr, 0);
    EXPECT_EQ(none.count, 0u);
    EXPECT_EQ(none.distinct_values, 0u);

    const values one{-5};
    const statistics s1 = analyze_probabilistic(one.data(), 1);
    EXPECT_EQ(s1.distinct_values, 1u);
    EXPECT_EQ(s1.distinct_deltas, 0u);
    EXPECT_EQ(s1.min, -5);
    EXPECT_EQ(s1.zigzag_bits, 4);
    EXPECT_EQ(s1.unsigned_bits, 0);

    const values two{4, 4};
    const statistics s2 = analyze_probabilistic(two.data(), 2);
    EXPECT_EQ(s2.distinct_values, 1u);
    EXPECT_EQ(s2.distinct_deltas, 1u);
    EXPECT_EQ(s2.distinct_delta_deltas, 0u);
    EXPECT_EQ(s2.unsigned_bits, 3);
}

TEST(Analysis, SmallBlocksAreExact)
{
    values v(128);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<std::int64_t>(i % 10) * (i % 3 == 0 ? -1 : 1);
    const statistics s = analyze_probabilistic(v.data(), v.size());
    const cardinality exact = analyze_cardinality(v.data(), v.size());
    EXPECT_EQ(s.sample_size, 128u);
    EXPECT_EQ(s.distinct_values, exact.distinct_values);
    EXPECT_EQ(s.min, -9);
    EXPECT_EQ(s.max, 9);
    EXPECT_EQ(s.range, 18u);
}

TEST(Analysis, UpTo255ValuesUseTheFirstSampleOnly)
{
    values v(200);
    std::iota(v.begin(), v.end(), 0);
    v[150] = -1'000'000;
    const statistics s = analyze_probabilistic(v.data(), v.size());
    EXPECT_EQ(s.min, 0);
    EXPECT_EQ(s.max, 127);
    EXPECT_EQ(s.distinct_values, 128u);
}

TEST(Analysis, FewDistinctValuesAreSeenByBothSamples)
{
    std::mt19937 random(1);
    values v(10'000);
    for (auto & x : v)
        x = static_cast<std::int64_t>(random() % 5);
    EXPECT_EQ(analyze_probabilistic(v.data(), v.size()).distinct_values, 5u);
}

TEST(Analysis, DistinctValuesAreTooManyToTell)
{
    values v(10'000);
    std::iota(v.begin(), v.end(), 0);
    std::shuffle(v.begin(), v.end(), std::mt19937(2));
    EXPECT_EQ(analyze_probabilistic(v.data(), v.size()).distinct_values, 0u);
}

TEST(Analysis, ConstantStep)
{
    values v(5000);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = 100 + 7 * static_cast<std::int64_t>(i);
    const statistics s = analyze_probabilistic(v.data(), v.size());
    EXPECT_EQ(s.distinct_deltas, 1u);
    EXPECT_EQ(s.distinct_delta_deltas, 1u);
}

TEST(Analysis, CaptureRecapture)
{
    analysis_sample a, b;
    for (int i = 0; i < 96; ++i)
        a.push_back(i);
    for (int i = 91; i < 187; ++i)
        b.push_back(i); // 5 in common
    EXPECT_EQ(capture_recapture(a, b, 10'000), 7500u);
    EXPECT_EQ(capture_recapture(a, a, 10'000), 96u);
    EXPECT_EQ(capture_recapture({}, {}, 10'000), 0u);
    analysis_sample c;
    for (int i = 50; i < 146; ++i)
        c.push_back(i); // 46 in common: 96 * 96 / 46
    EXPECT_EQ(capture_recapture(a, c, 10'000), 200u);
}

TEST(Analysis, CountUniqueSortsAndDeduplicates)
{
    analysis_sample s{5, -1, 5, 3, -1};
    EXPECT_EQ(count_unique(s), 3u);
    EXPECT_EQ((values{s.begin(), s.end()}), (values{-1, 3, 5}));
}

TEST(Analysis, SmallPassCollapsesRuns)
{
    const values v{1, 3, 5, 7, 8, 9, 11};
    analysis_sample values_sample, deltas, delta_deltas;
    analyze_cardinality_inner_small_pass(v.data(), v.size(), values_sample, deltas, delta_deltas);
    EXPECT_EQ(values_sample.size(), 7u);
    EXPECT_EQ((values{deltas.begin(), deltas.end()}), (values{2, 1, 2}));
    EXPECT_EQ((values{delta_deltas.begin(), delta_deltas.end()}), (values{0, -1, 0, 1}));
}

TEST(Analysis, ExactCardinalityAndExtremes)
{
    const values v{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 0, 0};
    const cardinality c = analyze_cardinality(v.data(), v.size());
    EXPECT_EQ(c.distinct_values, 3u);
    EXPECT_EQ(c.distinct_deltas, 3u);
    const extremum e = analyze_extremum(v.data(), v.size());
    EXPECT_EQ(e.min, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(e.max, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(e.range, 1u); // |max - min| wraps to |-1|
    EXPECT_EQ(e.zigzag_bits, 64);
    EXPECT_EQ(e.unsigned_bits, 0);
    EXPECT_EQ(analyze_extremum(nullptr, 0).zigzag_bits, 0);
}

TEST(Analysis, RandomIndexStaysInRange)
{
    EXPECT_EQ(compute_random_index(0, 128), 0u);
    EXPECT_EQ(compute_random_index(255, 128), 0u);
    EXPECT_EQ(compute_random_index(1000, 0), 0u);
    EXPECT_EQ(compute_random_index(256, 128), 128u);
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t r = compute_random_index(300, 128);
        EXPECT_GE(r, 128u);
        EXPECT_LE(r, 172u);
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::compression
