#include "util/memory/allocator_maintenance.hpp"

#include "util/kept_blocks.hpp"
#include "util/mapped_allocator.hpp"

#include <tbb/scalable_allocator.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <malloc.h>
#include <memory>
#include <optional>

namespace yvo::memory {

namespace {

// The allocator's cleaning commands by number; 2 (large objects) is not named
// by every version of its header, and a version that lacks it answers "no effect".
enum cleaning_command : int
{
    all_buffers = 0,
    thread_buffers = 1,
    global_large_objects = 2,
};

bool clean(cleaning_command command) noexcept
{
    // The allocator sets itself up at its first allocation: a command
    // before any (a process that has allocated nothing through it yet)
    // reads its state unset and faults. Once, so that a thread's cleaning
    // finds only what the thread freed.
    [[maybe_unused]] static const bool set_up = [] {
        scalable_free(scalable_malloc(1));
        return true;
    }();
    return scalable_allocation_command(command, nullptr) == TBBMALLOC_OK;
}

} // namespace

bool tbb_clean_all_buffers() noexcept
{
    return clean(all_buffers);
}

bool tbb_clean_thread_buffers() noexcept
{
    return clean(thread_buffers);
}

bool tbb_clean_global_large_objects() noexcept
{
    return clean(global_large_objects);
}

std::pair<std::string, int> get_malloc_info()
{
    char * text = nullptr;
    std::size_t size = 0;
    std::FILE * stream = ::open_memstream(&text, &size);
    if (stream == nullptr) return {std::string{}, -1};
    const int status = ::malloc_info(0, stream);
    std::fclose(stream);
    const std::unique_ptr<char, decltype(&std::free)> owned{text, &std::free};
    return {std::string{text, size}, status};
}

void purge_allocator() noexcept
{
    ::malloc_trim(0);
}

void hand_back_this_threads_caches() noexcept
{
    (void)tbb_clean_thread_buffers();
    (void)tbb_clean_all_buffers();
}

bool purge_schedule::claim(clock::time_point now, clock::duration spacing) noexcept
{
    clock::rep due = next_.load(std::memory_order_relaxed);
    const clock::rep at = now.time_since_epoch().count();
    if (due != any_time && at < due) return false;
    // The others that end a call meanwhile skip it; the end sets the true due time.
    return next_.compare_exchange_strong(due, at + spacing.count(), std::memory_order_relaxed);
}

void purge_schedule::purged(clock::time_point started, clock::time_point ended,
                            clock::duration spacing) noexcept
{
    const clock::duration wait = std::max(spacing, (ended - started) * cost_share);
    next_.store((started + wait).time_since_epoch().count(), std::memory_order_relaxed);
}

void purge_allocator_at_most_every(std::chrono::milliseconds spacing) noexcept
{
    static purge_schedule schedule;
    const auto started = purge_schedule::clock::now();
    if (!schedule.claim(started, spacing)) return;
    purge_allocator();
    schedule.purged(started, purge_schedule::clock::now(), spacing);
}

void hand_back_after_long_call(std::chrono::milliseconds spacing) noexcept
{
    using clock = std::chrono::steady_clock;
    thread_local std::optional<clock::time_point> last;
    const clock::time_point now = clock::now();
    if (last && now - *last < spacing) return;
    last = now;
    // The thread's own caches only: what every thread handed back stays
    // with the scalable allocator, process-wide, for the next call to reuse
    // until the handle idles (give_back_kept_memory). Handed back to the
    // system here, it was faulted in anew by the call after: three windows
    // over a million rows, each beside a plain read of them, paid 28 000
    // page faults more.
    (void)tbb_clean_thread_buffers();
    purge_allocator_at_most_every(spacing);
}

void give_back_kept_memory() noexcept
{
    // The kept blocks and the thread's caches first: what they hand to the
    // scalable allocator goes back to the system with the rest.
    util::kept_scalable_blocks::give_back();
    hand_back_this_threads_caches();
    purge_allocator();
    util::kept_mapped_blocks::give_back();
}

} // namespace yvo::memory
