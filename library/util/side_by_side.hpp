#pragma once

// Tasks run side by side on oneTBB's workers, with their hand-offs marked
// for the thread sanitizer.

#include "util/scheduler_handoff.hpp"

#include <tbb/task_group.h>

#include <cstddef>
#include <vector>

namespace yvo::util {

// Runs body(k) for every k in [0, count) as its own task on oneTBB's
// workers (the caller's thread takes part), and returns once all ended; an
// exception thrown by one reaches the caller once the others ended, and
// tasks not yet started then do not run. The tasks are made before they are
// handed out, and run as made (a parallel loop would copy and split its body
// on the workers, out of the sanitizer's sight).
template <typename Body> void run_side_by_side(std::size_t count, const Body & body)
{
    tbb::task_group group;
    std::vector<tbb::task_handle> tasks;
    tasks.reserve(count);
    scheduler_handoff handoff;
    for (std::size_t k = 0; k < count; ++k) tasks.push_back(handoff.defer(group, [&body, k] { body(k); }));
    scheduler_handoff::hand_out();
    for (tbb::task_handle & task : tasks) group.run(std::move(task));
    group.wait();
}

} // namespace yvo::util
