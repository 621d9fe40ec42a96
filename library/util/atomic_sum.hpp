#pragma once

#include <atomic>
#include <cstdint>

namespace yvo::util {

// Adds `value` to `total` unless the sum would pass 2^64 - 1: false then,
// with `total` left as it was. Sums of figures that several threads fold at
// once (one per node) use it so that a sum too large for 64 bits fails
// instead of wrapping to a small number.
inline bool add_unless_overflow(std::atomic<std::uint64_t> & total, std::uint64_t value) noexcept
{
    std::uint64_t seen = total.load(std::memory_order_relaxed);
    std::uint64_t sum = 0;
    do {
        if (__builtin_add_overflow(seen, value, &sum)) return false;
    } while (!total.compare_exchange_weak(seen, sum, std::memory_order_relaxed));
    return true;
}

} // namespace yvo::util
