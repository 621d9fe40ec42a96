#pragma once

#include "serialization/codec.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace yvo::serialization {

// The fewest bytes any encoding of T takes, when its codec states it (0
// otherwise). Counts read from the wire are checked against it so that a
// damaged count never makes a decoder allocate more elements than the bytes
// left could hold.
template <typename T> constexpr std::size_t min_wire_size() noexcept
{
    if constexpr (requires { codec<T>::min_wire_size; })
        return codec<T>::min_wire_size;
    else
        return 0;
}

// True when `count` elements of at least `element_size` bytes each (a count
// read from the wire) cannot be held by `available` bytes. Also refuses counts
// above ten per byte left, which holds for every element kind.
inline bool count_exceeds(std::uint64_t count, std::size_t element_size, std::size_t available) noexcept
{
    if (available <= std::numeric_limits<std::size_t>::max() / 10 && count > available * 10) return true;
    return element_size != 0 && count > available / element_size;
}

} // namespace yvo::serialization
