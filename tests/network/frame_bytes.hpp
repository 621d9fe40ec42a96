#pragma once

#include "serialization/buffer_list.hpp"

#include <cstdint>
#include <vector>

namespace yvo::test {

using bytes = std::vector<std::uint8_t>;

// The bytes a buffer list sends, one range after another.
inline bytes gather(const serialization::message_buffer_list & list)
{
    bytes out;
    for (const auto & range : list) {
        const auto * p = static_cast<const std::uint8_t *>(range.data());
        out.insert(out.end(), p, p + range.size());
    }
    return out;
}

inline bytes pattern(std::size_t size, unsigned seed = 7)
{
    bytes out(size);
    for (std::size_t k = 0; k < size; ++k)
        out[k] = static_cast<std::uint8_t>((k * seed) % 251 + (k / 300));
    return out;
}

} // namespace yvo::test
