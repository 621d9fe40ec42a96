#include "simd/extremum.hpp"
#include "simd/extremum_avx2.hpp"
#include "simd/kernel_test_support.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace yvo::simd {
namespace YVO_FILE_ID {

using testing::on_both_paths;
using testing::placed;

constexpr std::int64_t null64 = std::numeric_limits<std::int64_t>::min();

class extremum_paths : public testing::each_path
{
};

INSTANTIATE_TEST_SUITE_P(paths, extremum_paths, testing::all_paths);

std::vector<std::int64_t> forty_with_two_minima()
{
    std::vector<std::int64_t> values(40);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = 100 + static_cast<std::int64_t>(i);
    values[5] = -7;
    values[17] = -7;
    return values;
}

TEST_P(extremum_paths, vector_search_prefers_the_lowest_lane)
{
    const auto values = forty_with_two_minima();
    placed<std::int64_t> aligned(values, 0);
    placed<std::int64_t> shifted(values, 8);
    // Index 17 is lane 1, index 5 lane 5: on the vector path lane 1 wins.
    EXPECT_EQ(min(aligned.begin(), aligned.end()) - aligned.begin(), 17);
    EXPECT_EQ(min_element_index(aligned.begin(), aligned.end()), 17u);
    EXPECT_EQ(min(shifted.begin(), shifted.end()) - shifted.begin(), 5);
    EXPECT_EQ(min_element_index(shifted.begin(), shifted.end()), 5u);
    EXPECT_EQ(min(aligned.begin(), aligned.begin() + 31) - aligned.begin(), 5);
    EXPECT_EQ(min_element_index(aligned.begin(), aligned.begin() + 31), 5u);
    EXPECT_EQ(minmax(aligned.begin(), aligned.end()).first - aligned.begin(), 17);
}

TEST_P(extremum_paths, equal_values_give_the_first_element)
{
    placed<std::int64_t> equal(std::vector<std::int64_t>(32, 4), 0);
    EXPECT_EQ(min_element(equal.begin(), equal.end()), equal.begin());
    EXPECT_EQ(max_element(equal.begin(), equal.end()), equal.begin());
    const std::int64_t pair[] = {4, 4};
    const auto mm = minmax(std::begin(pair), std::end(pair));
    EXPECT_EQ(mm.first, &pair[0]);
    EXPECT_EQ(mm.second, &pair[0]);
}

TEST_P(extremum_paths, abs_min_follows_the_lanes)
{
    const std::initializer_list<double> values{5, 1, 9, 9, -1, 9, 9, 9};
    placed<double> aligned(values, 0);
    placed<double> shifted(values, 8);
    EXPECT_EQ(abs_min(aligned.begin(), aligned.end()) - aligned.begin(), 4);
    EXPECT_EQ(abs_min(shifted.begin(), shifted.end()) - shifted.begin(), 1);
}

TEST_P(extremum_paths, int64_null_has_the_smallest_magnitude)
{
    const std::int64_t values[] = {4, null64, 3};
    EXPECT_EQ(abs_min(std::begin(values), std::end(values)), &values[1]);
    EXPECT_EQ(abs_max(std::begin(values), std::end(values)), &values[0]);
    const std::int64_t nulls[] = {null64, null64};
    EXPECT_EQ(abs_max(std::begin(nulls), std::end(nulls)), &nulls[0]);
}

TEST_P(extremum_paths, zeros_of_either_sign_locate_the_first)
{
    for (std::size_t offset : testing::test_offsets) {
        placed<double> values({3, -4, 0.0, 5, 6, -0.0, 7, 8, 9}, offset);
        EXPECT_EQ(abs_min(values.begin(), values.end()) - values.begin(), 2) << offset;
    }
}

TEST_P(extremum_paths, empty_and_single_ranges)
{
    const std::int64_t * e = nullptr;
    const double * d = nullptr;
    EXPECT_EQ(min(e, e), e);
    EXPECT_EQ(max(d, d), d);
    EXPECT_EQ(abs_min(e, e), e);
    EXPECT_EQ(abs_max(d, d), d);
    EXPECT_EQ(min_element_index(e, e), 0u);
    EXPECT_EQ(max_element_index(d, d), 0u);
    EXPECT_EQ(minmax_element(e, e), (pointer_pair<std::int64_t>{e, e}));
    const std::uint32_t * u = nullptr;
    EXPECT_EQ(min(u, u), 0xFFFFFFFFu);
    EXPECT_EQ(max(u, u), 0u);
    const yvo::timespec * t = nullptr;
    EXPECT_EQ(minmax(t, t), (pointer_pair<yvo::timespec>{t, t}));

    const std::int64_t one[] = {-3};
    EXPECT_EQ(min(one, one + 1), one);
    EXPECT_EQ(max(one, one + 1), one);
    EXPECT_EQ(abs_min(one, one + 1), one);
    EXPECT_EQ(abs_max(one, one + 1), one);
    EXPECT_EQ(minmax(one, one + 1), (pointer_pair<std::int64_t>{one, one}));
    EXPECT_EQ(min_element_index(one, one + 1), 0u);
    EXPECT_EQ(min_avx2(one, one + 1), one);
    const std::uint32_t three[] = {7, 2, 9};
    EXPECT_EQ(min(three, three + 3), 2u);
    EXPECT_EQ(max(three, three + 3), 9u);
}

TEST(extremum, value_then_locate_gives_the_first_equal_element)
{
    placed<std::int64_t> values({3, 1, 8, 1, 8, 0, 8, 0, 2}, 0);
    const auto got = on_both_paths([&] { return minmax_avx2(values.begin(), values.end()); });
    EXPECT_EQ(got.scalar.first - values.begin(), 5);
    EXPECT_EQ(got.scalar.second - values.begin(), 2);
    EXPECT_EQ(got.vector, got.scalar);
}

TEST(extremum, timestamp_minmax_takes_first_minimum_and_last_maximum)
{
    const yvo::timespec null = yvo::timespec::null();
    const yvo::timespec equal[] = {{5, 0}, {5, 0}};
    EXPECT_EQ(minmax(std::begin(equal), std::end(equal)),
              (pointer_pair<yvo::timespec>{&equal[0], &equal[1]}));

    const yvo::timespec nulls[] = {null, null};
    EXPECT_EQ(minmax(std::begin(nulls), std::end(nulls)),
              (pointer_pair<yvo::timespec>{std::end(nulls), std::end(nulls)}));

    // Seconds at the smallest value with other nanoseconds: not null, and
    // smaller than every larger second.
    const yvo::timespec mixed[] = {null,   {3, 0}, {null64, 5}, null,  {9, 1},
                                   {1, 0}, {9, 1}, {null64, 5}, {2, 0}};
    const auto [low, high] = minmax(std::begin(mixed), std::end(mixed));
    EXPECT_EQ(low, &mixed[2]);
    EXPECT_EQ(high, &mixed[6]);
    EXPECT_EQ(min(std::begin(mixed), std::end(mixed)), &mixed[2]);
    EXPECT_EQ(max(std::begin(mixed), std::end(mixed)), &mixed[4]);
    // Magnitudes are distances from the epoch: -2^63 seconds lie farthest.
    EXPECT_EQ(abs_min(std::begin(mixed), std::end(mixed)), &mixed[5]);
    EXPECT_EQ(abs_max(std::begin(mixed), std::end(mixed)), &mixed[2]);
    const yvo::timespec around_the_epoch[] = {{0, 700'000'000}, {-1, 500'000'000}, {-1, 0}};
    EXPECT_EQ(abs_min(std::begin(around_the_epoch), std::end(around_the_epoch)), &around_the_epoch[1]);
    EXPECT_EQ(abs_max(std::begin(around_the_epoch), std::end(around_the_epoch)), &around_the_epoch[2]);
    EXPECT_EQ(min(std::begin(nulls), std::end(nulls)), std::end(nulls));
}

// A brute-force model of the timestamp minmax: first of the equal minima,
// last of the equal maxima, nulls skipped.
TEST(extremum, timestamp_minmax_matches_a_plain_scan)
{
    std::mt19937_64 rng{11};
    for (std::size_t n = 0; n < 40; ++n) {
        for (int round = 0; round < 20; ++round) {
            std::vector<yvo::timespec> values(n);
            for (auto & t : values) {
                t = (rng() % 5 == 0) ? yvo::timespec::null()
                                     : yvo::timespec{static_cast<std::int64_t>(rng() % 4),
                                                     static_cast<std::int64_t>(rng() % 3)};
            }
            const yvo::timespec * first = values.data();
            const yvo::timespec * last = first + n;
            const yvo::timespec * low = last;
            const yvo::timespec * high = last;
            for (const yvo::timespec * p = first; p != last; ++p) {
                if (p->is_null()) continue;
                if (low == last || *p < *low) low = p;
                if (high == last || *p >= *high) high = p;
            }
            EXPECT_EQ(minmax(first, last), (pointer_pair<yvo::timespec>{low, high}));
        }
    }
}

// Randomized: both paths choose the same element, ties and NaN included.
template <class T, class Make> void check_paths_agree(Make make)
{
    std::mt19937_64 rng{99};
    for (std::size_t n : testing::test_lengths()) {
        for (std::size_t offset : testing::test_offsets) {
            for (bool narrow : {true, false}) {
                for (double null_rate : {0.0, 0.1}) {
                    SCOPED_TRACE(::testing::Message() << "n=" << n << " offset=" << offset
                                                      << " narrow=" << narrow << " nulls=" << null_rate);
                    placed<T> values(make(rng, n, narrow, null_rate), offset);
                    const T * f = values.begin();
                    const T * l = values.end();
                    const auto check = [](auto got) { EXPECT_EQ(got.scalar, got.vector); };
                    check(on_both_paths([&] { return min_element(f, l); }));
                    check(on_both_paths([&] { return max_element(f, l); }));
                    check(on_both_paths([&] { return minmax_element(f, l); }));
                    check(on_both_paths([&] { return min_element_index(f, l); }));
                    check(on_both_paths([&] { return max_element_index(f, l); }));
                    check(on_both_paths([&] { return abs_min(f, l); }));
                    check(on_both_paths([&] { return abs_max(f, l); }));
                    check(on_both_paths([&] { return minmax_avx2(f, l); }));
                }
            }
        }
    }
}

TEST(extremum, int64_vector_and_scalar_paths_agree)
{
    check_paths_agree<std::int64_t>(testing::random_int64);
}

TEST(extremum, double_vector_and_scalar_paths_agree)
{
    check_paths_agree<double>(testing::random_doubles);
}

TEST(extremum, uint32_paths_agree_with_a_plain_scan)
{
    std::mt19937_64 rng{5};
    for (std::size_t n : testing::test_lengths()) {
        std::vector<std::uint32_t> values(n);
        for (auto & v : values)
            v = static_cast<std::uint32_t>(rng());
        std::uint32_t low = 0xFFFFFFFFu, high = 0;
        for (auto v : values)
            low = std::min(low, v), high = std::max(high, v);
        const auto f = values.data();
        const auto l = f + n;
        const auto got_min = on_both_paths([&] { return min(f, l); });
        const auto got_max = on_both_paths([&] { return max(f, l); });
        EXPECT_EQ(got_min.scalar, low);
        EXPECT_EQ(got_min.vector, low);
        EXPECT_EQ(got_max.scalar, high);
        EXPECT_EQ(got_max.vector, high);
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::simd
