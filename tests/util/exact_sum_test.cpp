#include "util/exact_sum.hpp"

#include "support/correctly_rounded_sum.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace YVO_FILE_ID {

constexpr double largest = std::numeric_limits<double>::max();
constexpr double least = std::numeric_limits<double>::denorm_min();
constexpr double inf = std::numeric_limits<double>::infinity();

double sum_of(const std::vector<double> & values)
{
    yvo::util::exact_sum sum;
    for (const double v : values)
        sum.add(v);
    return sum.rounded();
}

::testing::AssertionResult same_bits(double got, double expected)
{
    if (std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << got << " where " << expected << " was expected";
}

TEST(exact_sum, rounds_once_to_the_nearest_double_ties_to_even)
{
    struct sum_case
    {
        std::vector<double> values;
        double expected;
    };
    const std::vector<sum_case> cases{
        {{}, 0.0},
        {{3.0, -3.0}, 0.0},
        {{0.1, 0.2, 0.3}, 0.6},
        {{1e16, 1.0, -1e16}, 1.0},
        // Half an ulp of 1 rounds to the even 1; anything above it, up.
        {{1.0, 0x1p-53}, 1.0},
        {{1.0, 0x1p-53, 0x1p-106}, 1.0 + 0x1p-52},
        {{1.0, 0x1p-53, 0x1p-1000, -0x1p-1000}, 1.0},
        {{1.0 + 0x1p-52, 0x1p-53}, 1.0 + 0x1p-51},
        {{least, least}, 2 * least},
        {{0x1p-1022, -least}, 0x1p-1022 - least},
        {{-0x1p-1060, 0x1p-1061}, -0x1p-1061},
        {{largest, largest, -largest}, largest},
        {{largest, largest}, inf},
        {{-largest, -largest}, -inf},
        // Half an ulp above the largest double rounds to the even 2^1024.
        {{largest, 0x1p970}, inf},
        {{largest, 0x1p969}, largest},
        {{largest, 0x1p970, -least}, largest},
        {{0x1p-1074, 0x1p1023, -0x1p1023}, least},
        {{1e300, 1e-300, -1e300}, 1e-300},
    };
    for (const auto & c : cases) {
        EXPECT_TRUE(same_bits(sum_of(c.values), c.expected)) << c.values.size() << " values";
        std::vector<double> negated;
        for (const double v : c.values)
            negated.push_back(-v);
        EXPECT_TRUE(same_bits(sum_of(negated), c.expected == 0.0 ? 0.0 : -c.expected));
    }
}

// Values of every size (subnormals to 2^1000, both signs, zeros), added in
// any order and some taken out again: the sum of what is left, bit for bit.
TEST(exact_sum, values_taken_out_leave_the_sum_of_the_rest)
{
    std::mt19937_64 random{17};
    const auto draw = [&] {
        const auto mantissa = static_cast<double>(random() >> 11);
        const int exponent = static_cast<int>(random() % 2'150) - 1'150;
        const double v = random() % 50 == 0 ? 0.0 : std::ldexp(mantissa, exponent - 53);
        return random() % 2 == 0 ? v : -v;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<double> values(1 + random() % 300);
        // Some rounds draw from a narrow range, where sums cancel.
        const bool narrow = round % 3 == 0;
        for (double & v : values)
            v = narrow ? static_cast<double>(static_cast<std::int64_t>(random() % 2'001) - 1'000) * 1e-3
                       : draw();
        yvo::util::exact_sum sum;
        for (const double v : values)
            sum.add(v);
        ASSERT_TRUE(same_bits(sum.rounded(), correctly_rounded::sum(values))) << "round " << round;
        std::vector<double> kept;
        for (const double v : values) {
            if (random() % 3 == 0)
                sum.subtract(v);
            else
                kept.push_back(v);
        }
        ASSERT_TRUE(same_bits(sum.rounded(), correctly_rounded::sum(kept))) << "round " << round;
        std::shuffle(kept.begin(), kept.end(), random);
        ASSERT_TRUE(same_bits(sum_of(kept), correctly_rounded::sum(kept))) << "round " << round;
        sum.clear();
        EXPECT_TRUE(same_bits(sum.rounded(), 0.0));
        sum.add(values.front());
        EXPECT_TRUE(same_bits(sum.rounded(), values.front() == 0.0 ? 0.0 : values.front()));
    }
}

// A large value that came and went leaves the small ones whole: a running
// double would have kept only its rounding of them.
TEST(exact_sum, a_large_value_gone_leaves_the_small_ones)
{
    yvo::util::exact_sum sum;
    double running = 0.0;
    sum.add(1e20);
    running += 1e20;
    for (int i = 0; i < 1'000; ++i) {
        sum.add(0.001);
        running += 0.001;
    }
    sum.subtract(1e20);
    running -= 1e20;
    EXPECT_TRUE(same_bits(sum.rounded(), correctly_rounded::sum(std::vector<double>(1'000, 0.001))));
    EXPECT_NE(running, sum.rounded());
}

} // namespace YVO_FILE_ID
