#pragma once

// How a fuzz input is read: two bytes give the number of 64-bit values the
// destination holds (at most 65535), the rest is the encoded block.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace yvo::fuzz {

struct block_input
{
    std::size_t values;
    std::span<const std::uint8_t> payload;
};

inline block_input split(const std::uint8_t * data, std::size_t size)
{
    if (size < 2) return {0, {}};
    return {std::size_t{data[0]} | std::size_t{data[1]} << 8, {data + 2, size - 2}};
}

// A destination of exactly the asked size, so that ASan sees any write past it.
inline std::vector<std::int64_t> destination(std::size_t values)
{
    return std::vector<std::int64_t>(values);
}

// Runs a block decoder read(payload, destination, length in bytes) over one input.
template <typename Decode> int run_block_decoder(const std::uint8_t * data, std::size_t size, Decode decode)
{
    const block_input in = split(data, size);
    std::vector<std::int64_t> values = destination(in.values);
    (void)decode(in.payload, values.data(), 8 * in.values);
    return 0;
}

} // namespace yvo::fuzz
