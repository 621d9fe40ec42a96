#include "simd/stream_copy.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace yvo::simd {

void stream_copy(void * destination, const void * source, std::size_t bytes) noexcept
{
    // Nothing to copy may come with no block at all.
    if (bytes == 0) return;
#if defined(__SSE2__)
    auto * to = static_cast<unsigned char *>(destination);
    const auto * from = static_cast<const unsigned char *>(source);
    // Streaming stores need 16-byte aligned targets: the bytes up to the
    // first such one, and those after the last whole 64, are copied as usual.
    const std::size_t head = std::min(bytes, (16 - reinterpret_cast<std::uintptr_t>(to) % 16) % 16);
    std::memcpy(to, from, head);
    to += head;
    from += head;
    bytes -= head;
    for (; bytes >= 64; bytes -= 64, to += 64, from += 64)
        for (std::size_t q = 0; q < 64; q += 16)
            _mm_stream_si128(reinterpret_cast<__m128i *>(to + q),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + q)));
    std::memcpy(to, from, bytes);
    // Streaming stores are ordered with nothing else: the fence puts them
    // before whatever this thread does next, such as ending its task.
    _mm_sfence();
#else
    std::memcpy(destination, source, bytes);
#endif
}

} // namespace yvo::simd
