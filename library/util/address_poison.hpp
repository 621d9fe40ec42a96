#pragma once

// What AddressSanitizer is told of memory the library keeps for reuse
// itself: bytes no record may touch are poisoned, and cleared before they are
// handed out again or go back to where they came from. The code around these
// calls is the same in every build, so that the sanitizer tree runs and
// checks the very lines a build without the sanitizer runs; there the calls
// do nothing.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define YVO_ADDRESS_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YVO_ADDRESS_POISONING 1
#endif
#endif
#ifdef YVO_ADDRESS_POISONING
#include <sanitizer/asan_interface.h>
#endif

namespace yvo::util {

// Whether the build runs under AddressSanitizer: its allocator then owns what
// the general allocator hands out, and watches every free of it.
#ifdef YVO_ADDRESS_POISONING
inline constexpr bool address_sanitized = true;
#else
inline constexpr bool address_sanitized = false;
#endif

inline void poison_bytes([[maybe_unused]] const void * at, [[maybe_unused]] std::size_t size) noexcept
{
#ifdef YVO_ADDRESS_POISONING
    __asan_poison_memory_region(at, size);
#endif
}

inline void unpoison_bytes([[maybe_unused]] const void * at, [[maybe_unused]] std::size_t size) noexcept
{
#ifdef YVO_ADDRESS_POISONING
    __asan_unpoison_memory_region(at, size);
#endif
}

} // namespace yvo::util
