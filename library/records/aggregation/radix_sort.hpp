#pragma once

// A least-significant-digit-first radix sort of 64-bit keys, 11 bits a
// digit, which skips the digits that all keys share: the digests sort their
// values with it before building from runs of equal values.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace yvo {

// Sorts the n keys, using `scratch` (n keys) as the other buffer; returns
// whichever of the two holds them sorted.
inline std::uint64_t * radix_sort_keys(std::uint64_t * keys, std::uint64_t * scratch, std::size_t n)
{
    constexpr unsigned digit_bits = 11;
    constexpr std::size_t digits = (64 + digit_bits - 1) / digit_bits;
    constexpr std::uint64_t digit_mask = (std::uint64_t{1} << digit_bits) - 1;
    if (n == 0) return keys;
    using histogram = std::array<std::size_t, std::size_t{1} << digit_bits>;
    // Digits above the highest bit any key sets are 0 in every key: they
    // are neither counted nor sorted.
    std::uint64_t any = 0;
    for (std::size_t i = 0; i < n; ++i)
        any |= keys[i];
    const std::size_t used = std::max<std::size_t>(
        1, (static_cast<std::size_t>(std::bit_width(any)) + digit_bits - 1) / digit_bits);
    const auto counts = std::make_unique<std::array<histogram, digits>>();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t key = keys[i];
        for (std::size_t d = 0; d < used; ++d)
            ++(*counts)[d][(key >> (digit_bits * d)) & digit_mask];
    }
    for (std::size_t d = 0; d < used; ++d) {
        histogram & count = (*counts)[d];
        const unsigned shift = digit_bits * static_cast<unsigned>(d);
        if (count[(keys[0] >> shift) & digit_mask] == n) continue;
        std::size_t offset = 0;
        for (std::size_t & c : count)
            offset += std::exchange(c, offset);
        for (std::size_t i = 0; i < n; ++i)
            scratch[count[(keys[i] >> shift) & digit_mask]++] = keys[i];
        std::swap(keys, scratch);
    }
    return keys;
}

} // namespace yvo
