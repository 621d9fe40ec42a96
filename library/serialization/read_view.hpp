#pragma once

#include "util/slice.hpp"

#include <cstddef>
#include <cstdint>

namespace yvo::serialization {

// Received bytes not yet decoded. Decoders read from its front and advance it
// past exactly what they consumed; the bytes belong to whoever received them.
using read_view = yvo::slice;

inline const std::uint8_t * front(const read_view & view) noexcept
{
    return view.data();
}

// `count` never exceeds what is left: every caller checks it first.
inline void consume(read_view & view, std::size_t count) noexcept
{
    view.advance(count);
}

} // namespace yvo::serialization
