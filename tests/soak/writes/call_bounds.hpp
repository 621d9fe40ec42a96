#pragma once

// How long a call of the road may take, from baselines timed in the same
// run, so that a sanitizer build on two busy cores, which slows the
// baselines as much as the call, keeps within it:
// - any call: a fixed allowance and a hundred times the road's median call
//   so far. A write of a few rows, or a read of a table of a few hundred,
//   answers in milliseconds; one that takes seconds costs the user time for
//   work the rows do not ask for (a truncation over 1970 to 2262 once took
//   27.7 s of empty shards).
// - a truncating push over many shards also: a request goes to every shard
//   its ranges cross, rows or not, and the reference gives that its cost
//   (about a push of one row into each). It may take ten times a shard's
//   share of a baseline push, timed just before it: a truncating push of
//   one row over the ten years from 1970 into a table of daily shards of the
//   road's own. A cost that grows faster than the shards still shows.
// - a step run at once with another: its own bound and the other's, which
//   it may wait behind.

#include "soak/writes/steps.hpp"
#include "support/time_bound.hpp"

#include <yvo/yvo.h>

#include <chrono>
#include <filesystem>

namespace yvo::soak::writes {

class call_bounds
{
  public:
    // The road's table of the baseline push: none of the road's steps
    // touches it.
    static constexpr const char * baseline_table = "wbaseline";

    // Notes the time an answered step took, for the median.
    void answered(std::chrono::milliseconds took) { calls_.add(took); }
    std::chrono::milliseconds median() const { return calls_.median(); }

    // The bound of step `s` on the tables of `model`; for a truncating push
    // over many shards, first times the baseline push on `handle` (making
    // its table there the first time).
    test::time_bound of(const step & s, const table_states & model, yvo_handle_t handle,
                        const std::filesystem::path & folder);

  private:
    std::chrono::nanoseconds baseline_shard_cost(yvo_handle_t handle, const std::filesystem::path & folder);

    median_call calls_;
    bool baseline_made_ = false;
};

// The bounds of steps run at once: each its own and the other's.
void beside_each_other(test::time_bound & first, test::time_bound & second);

} // namespace yvo::soak::writes
