#include "simd/count_identical.hpp"
#include "simd/delta.hpp"
#include "simd/kernel_test_support.hpp"
#include "simd/swap64.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace yvo::simd {
namespace YVO_FILE_ID {

using testing::on_both_paths;
using testing::placed;

using words = std::vector<std::uint32_t>;

class sequence_paths : public testing::each_path
{
};

INSTANTIATE_TEST_SUITE_P(paths, sequence_paths, testing::all_paths);

TEST_P(sequence_paths, split_and_join_halves)
{
    const std::uint64_t source[] = {0x0000000100000002ull, 0xFFFFFFFF00000000ull};
    std::uint32_t high[2], low[2];
    swap64::to_32bit(source, high, low, 2);
    EXPECT_EQ(words(high, high + 2), (words{1, 0xFFFFFFFF}));
    EXPECT_EQ(words(low, low + 2), (words{2, 0}));
    std::uint64_t back[2];
    swap64::from_32bit(high, low, back, 2);
    EXPECT_EQ(back[0], source[0]);
    EXPECT_EQ(back[1], source[1]);
}

TEST_P(sequence_paths, split_and_join_do_not_depend_on_alignment)
{
    std::mt19937_64 rng{3};
    for (std::size_t n : {0, 1, 7, 8, 9, 21, 64, 1001}) {
        std::vector<std::uint64_t> values(n);
        for (auto & v : values)
            v = rng();
        for (std::size_t offset : {0, 8}) {
            placed<std::uint64_t> source(values, offset);
            std::vector<std::uint32_t> high(n + 1), low(n + 1);
            // Planes 4 bytes off their natural 8-byte alignment too.
            swap64::to_32bit(source.begin(), high.data() + 1, low.data() + 1, n);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(high[i + 1], values[i] >> 32) << i;
                ASSERT_EQ(low[i + 1], static_cast<std::uint32_t>(values[i])) << i;
            }
            placed<std::uint64_t> joined(std::vector<std::uint64_t>(n, 0), offset);
            swap64::from_32bit(high.data() + 1, low.data() + 1, joined.begin(), n);
            EXPECT_EQ(std::vector<std::uint64_t>(joined.begin(), joined.end()), values) << n << " " << offset;
        }
    }
}

TEST_P(sequence_paths, deltas_wrap_and_prefix_sum_undoes_them)
{
    words x{5, 3, 10};
    compute_deltas_inplace(x.data(), x.size());
    EXPECT_EQ(x, (words{5, 0xFFFFFFFE, 7}));
    compute_prefix_sum_inplace(x.data(), x.size());
    EXPECT_EQ(x, (words{5, 3, 10}));

    std::uint64_t wide[] = {5, 3, 10};
    compute_deltas_inplace(wide, 3);
    EXPECT_EQ(wide[1], 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(wide[2], 7u);
}

TEST_P(sequence_paths, deltas_out_of_place)
{
    const words one{7};
    words out(1);
    compute_deltas(one.data(), out.data(), 1);
    EXPECT_EQ(out, one);
    const words four{1, 4, 2, 2};
    out.assign(4, 0);
    compute_deltas(four.data(), out.data(), 4);
    EXPECT_EQ(out, (words{1, 3, 0xFFFFFFFE, 0}));
}

TEST_P(sequence_paths, runs_of_equal_values)
{
    const words runs{9, 9, 9, 9, 9, 4, 9};
    EXPECT_EQ(count_next_uint32(runs.data(), runs.size(), 9), 5u);
    EXPECT_EQ(count_next_uint32(runs.data(), runs.size(), 4), 0u);
    const words ten(10, 3);
    EXPECT_EQ(count_next_uint32(ten.data(), ten.size(), 3), 10u);
    EXPECT_EQ(count_next_uint32(ten.data(), 0, 3), 0u);
}

// Randomized over lengths around the vector widths: every path matches the
// element-by-element definitions.
TEST(delta, paths_match_the_definitions)
{
    std::mt19937_64 rng{17};
    for (std::size_t n : testing::test_lengths()) {
        words in(n);
        for (auto & v : in)
            v = static_cast<std::uint32_t>(rng());
        words expected(n);
        for (std::size_t i = 0; i < n; ++i)
            expected[i] = in[i] - (i == 0 ? 0 : in[i - 1]);

        words no_simd(n);
        compute_deltas_no_simd(in.data(), no_simd.data(), n);
        EXPECT_EQ(no_simd, expected) << n;

        for (std::size_t offset : {0, 4, 8, 12}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << " offset=" << offset);
            placed<std::uint32_t> source(in, offset);
            const auto out_of_place = on_both_paths([&] {
                placed<std::uint32_t> out(words(n, 0), offset);
                compute_deltas(source.begin(), out.begin(), n);
                return words(out.begin(), out.end());
            });
            EXPECT_EQ(out_of_place.scalar, expected);
            EXPECT_EQ(out_of_place.vector, expected);

            const auto in_place = on_both_paths([&] {
                placed<std::uint32_t> x(in, offset);
                compute_deltas_inplace(x.begin(), n);
                return words(x.begin(), x.end());
            });
            EXPECT_EQ(in_place.scalar, expected);
            EXPECT_EQ(in_place.vector, expected);

            const auto summed = on_both_paths([&] {
                placed<std::uint32_t> x(expected, offset);
                compute_prefix_sum_inplace(x.begin(), n);
                return words(x.begin(), x.end());
            });
            EXPECT_EQ(summed.scalar, in);
            EXPECT_EQ(summed.vector, in);
        }
    }
}

TEST(delta, run_lengths_match_a_plain_count_on_both_paths)
{
    for (std::size_t n : testing::test_lengths()) {
        for (std::size_t run = 0; run <= n; run += (n < 40 ? 1 : 17)) {
            words x(n, 6);
            if (run < n) x[run] = 7;
            const auto got = on_both_paths([&] { return count_next_uint32(x.data(), n, 6); });
            EXPECT_EQ(got.scalar, run) << n;
            EXPECT_EQ(got.vector, run) << n;
        }
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::simd
