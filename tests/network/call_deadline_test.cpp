// The deadline of a call bounded whole: every wait the thread starts inside
// its scope, by a time-out or by a deadline of its own (a grouped wait for
// the answers of several nodes), ends by the call's deadline when that comes
// first, and is left as it is otherwise; outside a scope, and once an inner
// scope ends, the thread's waits are bounded as before.

#include "network/call_deadline.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace YVO_FILE_ID {

using namespace std::chrono_literals;
using yvo::network::call_clock;
using yvo::network::call_deadline;
using yvo::network::call_deadline_scope;
using yvo::network::within_call;

// A time far enough from now that the few steps of a case never reach it.
constexpr auto far = 1h;

TEST(call_deadline, a_wait_outside_a_call_keeps_its_own_bound)
{
    EXPECT_EQ(call_deadline(), std::nullopt);
    const auto own = call_clock::now() + far;
    EXPECT_EQ(within_call(own), own);
    EXPECT_EQ(within_call(std::chrono::milliseconds{5'000}), std::chrono::milliseconds{5'000});
}

// Each case: the call's deadline and the wait's own, from one instant; which
// one the wait ends by.
TEST(call_deadline, a_wait_inside_a_call_ends_by_the_nearer_of_its_own_bound_and_the_calls)
{
    const struct
    {
        const char * what;
        call_clock::duration call;
        call_clock::duration own;
        bool calls_first;
    } cases[] = {
        {"the call's deadline nearer", 10min, 50min, true},
        {"the wait's own bound nearer", 50min, 10min, false},
        {"both at one instant", 10min, 10min, true},
        {"the call's deadline passed", -1min, 10min, true},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        const auto now = call_clock::now();
        const call_deadline_scope scope{now + one.call};
        ASSERT_EQ(call_deadline(), now + one.call);
        const auto nearer = one.calls_first ? now + one.call : now + one.own;
        EXPECT_EQ(within_call(now + one.own), nearer);
    }
}

TEST(call_deadline, a_time_out_inside_a_call_is_cut_to_what_is_left_of_it)
{
    {
        const call_deadline_scope scope{call_clock::now() + 2s};
        const auto left = within_call(std::chrono::milliseconds{60'000});
        EXPECT_LE(left, std::chrono::milliseconds{2'000});
        EXPECT_GT(left, std::chrono::milliseconds{0});
        // A shorter time-out than what is left stays whole.
        EXPECT_EQ(within_call(std::chrono::milliseconds{10}), std::chrono::milliseconds{10});
    }
    {
        const call_deadline_scope scope{call_clock::now() - 1s};
        EXPECT_EQ(within_call(std::chrono::milliseconds{60'000}), std::chrono::milliseconds{0});
    }
}

// A scope inside another may end later than it (the steps that end a call
// run past its deadline by a grace); each scope's end gives back the bound
// before it.
TEST(call_deadline, an_inner_scope_bounds_its_waits_and_gives_the_outer_bound_back)
{
    const auto now = call_clock::now();
    const auto outer = now + 10min;
    const auto inner = now + 20min;
    const auto own = now + 40min;
    {
        const call_deadline_scope outer_scope{outer};
        {
            const call_deadline_scope grace{inner};
            EXPECT_EQ(within_call(own), inner);
            {
                const call_deadline_scope unbounded{std::nullopt};
                EXPECT_EQ(within_call(own), own);
            }
            EXPECT_EQ(within_call(own), inner);
        }
        EXPECT_EQ(within_call(own), outer);
    }
    EXPECT_EQ(within_call(own), own);
    EXPECT_EQ(call_deadline(), std::nullopt);
}

// The deadline is the calling thread's: a wait another thread starts
// meanwhile keeps its own bound.
TEST(call_deadline, another_threads_waits_keep_their_own_bound)
{
    const auto own = call_clock::now() + far;
    const call_deadline_scope scope{call_clock::now() + 1min};
    std::optional<call_clock::time_point> elsewhere;
    std::thread{[&] { elsewhere = within_call(own); }}.join();
    EXPECT_EQ(elsewhere, own);
    EXPECT_LT(within_call(own), own);
}

} // namespace YVO_FILE_ID
