#pragma once

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <concepts>
#include <cstddef>

namespace yvo::tools {

// Hashes integers by their bytes with 64-bit XXH3, so that keys which differ
// only in their high bits still spread over a hash table's buckets.
struct integer_hasher
{
    template <std::integral T> std::size_t operator()(T value) const noexcept
    {
        return static_cast<std::size_t>(XXH3_64bits(&value, sizeof value));
    }
};

} // namespace yvo::tools
