#pragma once

// A time bound in a test catches a hang, or a cost that grows the wrong way;
// it never times the machine, which under the sanitizers on two busy cores
// runs a call many times slower than a quiet one does. A bound is the sum of
//   - the waits the call makes by design (its time-outs, its pauses),
//   - a number of times a baseline: work timed in the same run, so on the
//     same machine under the same load (the same call without the fault, a
//     smaller piece of the same work, the run's median call),
//   - and a margin, for the scheduler.
// A bound of a margin alone is a hang bound: ten times what the slowest
// sanitizer run takes, with a fault the test guards against made to take
// far longer still. A check that fails says what the bound was made of:
//
//   took 5230 ms, more than its bound of 4800 ms = 3300 ms waits (three
//   time-outs and two pauses) + 4 x 250 ms (the same read, every node
//   timely) + 500 ms margin
//
// Tests check it with `within` (support/within_bound.hpp); a program that is
// not a test prints what `exceeded` says.

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace yvo::test {

using bound_clock = std::chrono::steady_clock;

// `times` the time a baseline took.
struct baseline_share
{
    double times = 0;
    std::chrono::nanoseconds took{0};
    // What the baseline timed: "the same read, every node timely".
    std::string is{};
};

struct time_bound
{
    std::chrono::nanoseconds waits{0};
    std::string waits_are{};
    std::vector<baseline_share> baselines{};
    std::chrono::nanoseconds margin{0};

    std::chrono::nanoseconds limit() const
    {
        auto sum = waits + margin;
        for (const auto & share : baselines)
            sum += std::chrono::duration_cast<std::chrono::nanoseconds>(share.took * share.times);
        return sum;
    }
};

// A bound of `limit` alone: for a call that must end, with nothing to
// measure it against.
inline time_bound hang_bound(std::chrono::nanoseconds limit)
{
    return {.margin = limit};
}

// A call that must end at its time-out (or its deadline): that, and a
// margin for a loaded machine.
inline time_bound time_out_bound(std::chrono::nanoseconds time_out, std::chrono::nanoseconds margin)
{
    return {.waits = time_out, .waits_are = "the time-out", .margin = margin};
}

// How long `work` takes.
template <typename Work> std::chrono::nanoseconds time_of(Work && work)
{
    const auto start = bound_clock::now();
    std::forward<Work>(work)();
    return bound_clock::now() - start;
}

// "12.3 ms" below a second, "4800 ms" from there on.
inline std::string milliseconds_text(std::chrono::nanoseconds time)
{
    const double ms = std::chrono::duration<double, std::milli>(time).count();
    char text[48];
    std::snprintf(text, sizeof text, ms < 1000 ? "%.1f ms" : "%.0f ms", ms);
    return text;
}

// "4800 ms = 3300 ms waits (three time-outs and two pauses) + 4 x 250 ms
// (the same read, every node timely) + 500 ms margin": the bound and what
// it is made of.
inline std::string bound_text(const time_bound & bound)
{
    std::string parts;
    const auto add = [&](std::string part) { parts += (parts.empty() ? "" : " + ") + std::move(part); };
    if (bound.waits.count() != 0)
        add(milliseconds_text(bound.waits) + " waits" +
            (bound.waits_are.empty() ? "" : " (" + bound.waits_are + ")"));
    for (const auto & share : bound.baselines) {
        char times[32];
        std::snprintf(times, sizeof times, "%g x ", share.times);
        add(times + milliseconds_text(share.took) + (share.is.empty() ? "" : " (" + share.is + ")"));
    }
    if (bound.margin.count() != 0)
        add(milliseconds_text(bound.margin) + (parts.empty() ? " (a hang bound)" : " margin"));
    return milliseconds_text(bound.limit()) + " = " + parts;
}

// Empty when `took` is within `bound`; else the line a failure prints: the
// time, the bound and what it is made of.
inline std::string exceeded(std::chrono::nanoseconds took, const time_bound & bound)
{
    if (took <= bound.limit()) return {};
    return "took " + milliseconds_text(took) + ", more than its bound of " + bound_text(bound);
}

} // namespace yvo::test
