#include "util/random_seed_sequence.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

namespace YVO_FILE_ID {

TEST(random_seed_sequence, fills_every_slot_and_seeds_the_standard_engines)
{
    yvo::random_seed_sequence sequence;
    std::array<std::uint32_t, 64> values{};
    sequence.generate(values.begin(), values.end());
    // 64 draws of the random device are not all zero.
    EXPECT_NE(std::count(values.begin(), values.end(), 0u), 64);

    std::minstd_rand engine{sequence};
    const auto draw = engine();
    EXPECT_GE(draw, std::minstd_rand::min());
    EXPECT_LE(draw, std::minstd_rand::max());
}

} // namespace YVO_FILE_ID
