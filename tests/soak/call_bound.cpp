#include "soak/call_bound.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace yvo::soak {

namespace {

// The passes of the handle's retrying layer after a connection failure:
// each waits for the ring to stabilise again, then runs the call once more.
constexpr int restabilization_passes = 3;
// The sendings of one call, each bounded by the time-out.
constexpr int sendings_per_call = 8;
constexpr double median_call_times = 100;
constexpr std::chrono::milliseconds timer_margin{2'000};

} // namespace

int stabilization_wait_ms(int call_timeout_ms)
{
    return std::max(1'000, call_timeout_ms);
}

test::time_bound allowed_time(int call_timeout_ms, const median_call & calls, const std::string & calls_are)
{
    const int restabilization =
        restabilization_passes * (stabilization_wait_ms(call_timeout_ms) + call_timeout_ms);
    return {.waits = std::chrono::milliseconds{call_timeout_ms * sendings_per_call + restabilization},
            .waits_are = "the sendings' time-outs and the retrying passes",
            .baselines = {{median_call_times, calls.median(),
                           fmt::format("{} of {} so far", calls_are, calls.calls())}},
            .margin = timer_margin};
}

} // namespace yvo::soak
