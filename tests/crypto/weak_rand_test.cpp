#include "crypto/weak_rand.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>
#include <unistd.h>
#include <vector>

namespace YVO_FILE_ID {

using yvo::crypto::thread_safe_weak_rand_generator;

TEST(weak_rand, known_sequence)
{
    thread_safe_weak_rand_generator generator{1};
    EXPECT_EQ(generator(), 2745024u);
    EXPECT_EQ(generator(), 587473352323u);
}

// The state whose next draw is 0: steps back through the modular inverse of
// the multiplier.
std::uint64_t state_before_zero()
{
    std::uint64_t inverse = 214013u; // Newton's iteration doubles the correct bits
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - 214013u * inverse;
    return (0 - std::uint64_t{2531011}) * inverse;
}

TEST(weak_rand, uniform_draw_redraws_below_the_threshold)
{
    const std::uint64_t start = state_before_zero();
    ASSERT_EQ(thread_safe_weak_rand_generator::step(start), 0u);
    thread_safe_weak_rand_generator generator{start};
    // The first draw (0) has a low half of 0, below 2^64 mod 201 = 151: drawn again.
    // The second draw, 2531011, times 201 fits in the low half: the result is 0.
    EXPECT_EQ(generator.uniform_below(201), 0u);
    EXPECT_EQ(generator.state(), 2531011u);
}

TEST(weak_rand, uniform_draw_stays_in_range)
{
    thread_safe_weak_rand_generator generator{42};
    std::vector<int> seen(201);
    for (int i = 0; i < 20000; ++i) {
        const auto value = generator.uniform_below(201);
        ASSERT_LT(value, 201u);
        ++seen[value];
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int count) { return count > 0; }));
    EXPECT_EQ(generator.uniform_below(1), 0u);
}

TEST(weak_rand, drives_a_standard_shuffle)
{
    thread_safe_weak_rand_generator generator{7};
    std::vector<int> nodes(10);
    std::iota(nodes.begin(), nodes.end(), 0);
    std::shuffle(nodes.begin(), nodes.end(), generator);
    std::vector<int> sorted = nodes;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(weak_rand, concurrent_draws_each_take_one_step)
{
    thread_safe_weak_rand_generator shared{1};
    constexpr int threads = 4;
    constexpr int draws = 5000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < draws; ++i)
                shared();
        });
    for (auto & worker : workers)
        worker.join();

    std::uint64_t expected = 1;
    for (int i = 0; i < threads * draws; ++i)
        expected = thread_safe_weak_rand_generator::step(expected);
    EXPECT_EQ(shared.state(), expected);
}

TEST(weak_rand, seed_holds_the_process_id_in_the_high_half)
{
    const std::uint64_t seed = yvo::crypto::clock_and_process_seed();
    EXPECT_EQ(seed >> 32, static_cast<std::uint64_t>(::getpid()));
}

} // namespace YVO_FILE_ID
