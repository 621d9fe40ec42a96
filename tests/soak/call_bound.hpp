#pragma once

// How long a call of the fault soak or of its clients road may take: what it
// may wait by design, with the handle's time-out and its wait for the ring
// to stabilise, and room for its work measured against calls timed in the
// same run (support/time_bound.hpp), so that a loaded machine, which slows
// those calls as it slows this one, keeps within it and a call that hangs
// does not.

#include "soak/calls.hpp"
#include "support/time_bound.hpp"

#include <string>

namespace yvo::soak {

// The handle's wait for the ring to stabilise: at least its time-out.
int stabilization_wait_ms(int call_timeout_ms);

// The longest a call may take: its time-out for each sending the library
// allows itself (a commit sent again, a read asked again twice, a lost
// answer asked for again), each pass that re-stabilises the ring (its wait,
// and the exchange with a silent node that a ring walk began before the
// wait was over), and room for the work of those passes and for the timers:
// a hundred times the median of `calls` and a margin. `calls_are` names
// the calls in a failure's line: "the run's median call".
test::time_bound allowed_time(int call_timeout_ms, const median_call & calls, const std::string & calls_are);

} // namespace yvo::soak
