#pragma once

// The split of a range of 8-byte values into a head (before the first 32-byte
// boundary), a middle of whole groups of four values from that boundary on,
// and a tail of the zero to three values left. The vector kernels load the
// middle with aligned 32-byte loads; the scalar paths walk the same split so
// that both group floating-point operations, and choose among equal
// extremes, identically.

#include <cstddef>
#include <cstdint>

namespace yvo::simd::detail {

template <class T> struct range_split
{
    const T * first;
    const T * middle; // start of the middle (end of the head)
    const T * tail;   // end of the middle (start of the tail)
    const T * last;

    bool has_middle() const noexcept { return middle != tail; }
};

template <class T> range_split<T> split_range(const T * first, const T * last) noexcept
{
    static_assert(sizeof(T) == 8);
    const auto count = static_cast<std::size_t>(last - first);
    // Elements before the boundary: the address rounded up to 32 bytes, in
    // elements. Computed on the integer address so that no pointer is formed
    // past `last`.
    const auto address = reinterpret_cast<std::uintptr_t>(first);
    const std::size_t before = ((std::uintptr_t{0} - address) & 31u) / sizeof(T);
    if (count <= before || count - before < 4) return {first, last, last, last};
    const std::size_t groups = (count - before) / 4;
    return {first, first + before, first + before + 4 * groups, last};
}

inline bool is_aligned_32(const void * p) noexcept
{
    return (reinterpret_cast<std::uintptr_t>(p) & 31u) == 0;
}

} // namespace yvo::simd::detail
