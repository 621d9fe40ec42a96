#pragma once

#include <chrono>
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

// Returns the glibc allocator's free memory to the system, unless a call of
// this function did it less than `spacing` ago.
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
