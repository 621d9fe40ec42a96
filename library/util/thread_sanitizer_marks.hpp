#pragma once

// Happens-before edges told to the thread sanitizer where it cannot see them
// itself: inside a prebuilt library, or through a fence. In any other build
// they are nothing.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void * address);
extern "C" void __tsan_release(void * address);
#endif

namespace yvo::util {

// What this thread did so far happens before what a thread does after a
// `mark_acquire` of the same address that follows.
inline void mark_release([[maybe_unused]] const void * address) noexcept
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void *>(address));
#endif
}

inline void mark_acquire([[maybe_unused]] const void * address) noexcept
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void *>(address));
#endif
}

} // namespace yvo::util
