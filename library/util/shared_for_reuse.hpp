#pragma once

// An object lent to other threads through std::shared_ptr and written again
// by its owner once every other holder let go (use_count() back to 1). The
// last holder's release is an atomic decrement of the count; the owner's
// check reads the count and then fences, so that what the holders did
// happens before the owner writes again. The thread sanitizer does not see
// fences: in its build the lent pointer tells it of the release, and the
// check of the acquire, as scheduler_handoff does for the task scheduler.
// In any other build the lent pointer is the owner's own.

#include "util/thread_sanitizer_marks.hpp"

#include <atomic>
#include <memory>

namespace yvo::util {

// The pointer to lend out of `kept`, which the owner keeps.
template <typename T> std::shared_ptr<T> lend_for_reuse(const std::shared_ptr<T> & kept)
{
#if defined(__SANITIZE_THREAD__)
    // Its own count: the last holder marks the release before the owner's
    // reference goes.
    return std::shared_ptr<T>(kept.get(), [held = kept](T * object) mutable {
        mark_release(object);
        held.reset();
    });
#else
    return kept;
#endif
}

// Whether the owner of `kept` holds it alone again; when it does, what the
// other holders did happens before what follows.
template <typename T> bool held_alone(const std::shared_ptr<T> & kept) noexcept
{
    if (kept.use_count() != 1) return false;
    std::atomic_thread_fence(std::memory_order_acquire);
    // The same edge, for the sanitizer, which does not see the fence.
    mark_acquire(kept.get());
    return true;
}

} // namespace yvo::util
