#pragma once

#include <atomic>
#include <chrono>
#include <limits>
#include <string>
#include <utility>

namespace yvo::memory {

// Each asks the scalable allocator to release cached memory; true when it did.
bool tbb_clean_all_buffers() noexcept;          // the buffers of every thread
bool tbb_clean_thread_buffers() noexcept;       // the calling thread's buffers
bool tbb_clean_global_large_objects() noexcept; // the cache of large objects

// glibc's malloc_info statistics (XML text) and the status of that call (0 on success).
std::pair<std::string, int> get_malloc_info();

// Returns the glibc allocator's free memory to the system.
void purge_allocator() noexcept;

// When the next purge of the C heap may run. A trim walks every arena of the
// process, the application's own and those of anything else it hosts, and
// gives back each free page, which the next allocations there fault in
// again: with a heap of a gigabyte (three in-process nodes holding 100 000
// shards) one took up to 220 ms, and eight of them 0.5 s of a 24 s run of
// long calls made back to back. So the next waits for `spacing` and at least
// `cost_share` times as long as the last one took.
class purge_schedule
{
  public:
    using clock = std::chrono::steady_clock;
    static constexpr int cost_share = 100;

    // Whether a purge may start at `now`; true for one caller of those that
    // ask at once, which then reports its end with `purged`.
    bool claim(clock::time_point now, clock::duration spacing) noexcept;
    void purged(clock::time_point started, clock::time_point ended, clock::duration spacing) noexcept;

  private:
    static constexpr clock::rep any_time = std::numeric_limits<clock::rep>::min();
    std::atomic<clock::rep> next_{any_time};
};

// Returns the glibc allocator's free memory to the system, unless a call of
// this function did it less than `spacing` ago, or less than
// purge_schedule::cost_share times as long ago as that purge took.
void purge_allocator_at_most_every(std::chrono::milliseconds spacing) noexcept;

// What the end of a long call gives back (long_call_memory.hpp): the calling
// thread's caches of the scalable allocator, which only the thread itself
// can hand back, to the allocator's shared pool (which the idle give-back
// returns to the system), and the C heap's free pages
// (purge_allocator_at_most_every), unless this thread did so less than
// `spacing` ago: the next call that needs those pages again faults each one
// in anew, which calls made back to back would pay every time (59 MB a call
// of a FIND over 10 000 tables, 4 % of its time; a window over a million
// rows, a sixth of its time), while what they leave is given back by the
// thread's next long call once `spacing` has passed.
void hand_back_after_long_call(std::chrono::milliseconds spacing) noexcept;

// The calling thread's caches of the scalable allocator, then what every
// thread handed back, go back to the system.
void hand_back_this_threads_caches() noexcept;

// What an idle handle gives back of the allocators' kept memory: the
// scalable allocator's cached blocks (its large-object cache included), the
// calling thread's own caches, and the C heap's free pages.
void give_back_kept_memory() noexcept;

} // namespace yvo::memory
