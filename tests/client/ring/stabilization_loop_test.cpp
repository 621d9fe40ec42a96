// The wait for a stable ring measures its own clock: here a fake one that
// only the pauses move, so that a clock changed meanwhile (as a wall clock
// may be) cannot end or stretch the wait.

#include "client/ring/stabilization_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace YVO_FILE_ID {

using std::chrono::milliseconds;

struct fake_steady_clock
{
    using duration = std::chrono::milliseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<fake_steady_clock>;
    static constexpr bool is_steady = true;
    static inline time_point current{};
    static time_point now() { return current; }
};

TEST(stabilization_loop, pauses_grow_by_one_step_until_the_time_is_out)
{
    fake_steady_clock::current = {};
    std::vector<milliseconds> pauses;
    int attempts = 0;
    const yvo_error_t result = yvo::client::wait_until_stable<fake_steady_clock>(
        [&] {
            ++attempts;
            return yvo_e_unstable_cluster;
        },
        milliseconds{100}, milliseconds{1000},
        [&](milliseconds pause) {
            pauses.push_back(pause);
            fake_steady_clock::current += pause;
        });
    EXPECT_EQ(result, yvo_e_unstable_cluster);
    // 100 + 200 + 300 + 400 = 1000: four attempts fit.
    EXPECT_EQ(attempts, 4);
    EXPECT_EQ(pauses, (std::vector<milliseconds>{milliseconds{100}, milliseconds{200}, milliseconds{300},
                                                 milliseconds{400}}));
}

TEST(stabilization_loop, ends_at_the_first_answer_that_is_no_connection_failure)
{
    fake_steady_clock::current = {};
    int attempts = 0;
    const yvo_error_t result = yvo::client::wait_until_stable<fake_steady_clock>(
        [&] { return ++attempts == 2 ? yvo_e_ok : yvo_e_unstable_cluster; }, milliseconds{50},
        milliseconds{1000}, [](milliseconds pause) { fake_steady_clock::current += pause; });
    EXPECT_EQ(result, yvo_e_ok);
    EXPECT_EQ(attempts, 2);
}

TEST(stabilization_loop, no_attempt_is_a_timeout)
{
    fake_steady_clock::current = {};
    const yvo_error_t result = yvo::client::wait_until_stable<fake_steady_clock>(
        [] { return yvo_e_ok; }, milliseconds{50}, milliseconds{0}, [](milliseconds) {});
    EXPECT_EQ(result, yvo_e_timeout);
}

} // namespace YVO_FILE_ID
