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

// The same, unless a call of this function did it less than `spacing` ago: the next call
// that needs those pages again faults each one in anew, which calls made
// back to back would pay every time (59 MB a call of a FIND over 10 000
// tables, 4 % of its time), while the free pages a high water leaves are
// given back all the same a few seconds later.
void purge_allocator_at_most_every(std::chrono::milliseconds spacing) noexcept;

// The calling thread's caches of the scalable allocator, then what every
// thread handed back, go back to the system: only the thread itself can
// hand its own caches back.
void hand_back_this_threads_caches() noexcept;

// What an idle handle gives back of the allocators' kept memory: the
// scalable allocator's cached blocks (its large-object cache included), the
// calling thread's own caches, and the C heap's free pages.
void give_back_kept_memory() noexcept;

} // namespace yvo::memory
