#pragma once

// The shared body of the two swap64 LZ4 codecs: 64-bit words split into a
// plane of high halves followed by a plane of low halves, optionally
// differenced as one sequence of 32-bit words, then one LZ4 block.

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

namespace yvo::compression::detail {

enum class plane_transform
{
    none,
    delta,
};

// (destination, LZ4 length); the length is 0 when compression fails.
std::span<std::uint8_t> write_swap64_planes(const void * src, std::size_t length, std::span<std::uint8_t> destination,
                                            plane_transform transform);

boost::system::error_code read_swap64_planes(std::span<const std::uint8_t> source, void * dst, std::size_t length,
                                             plane_transform transform);

} // namespace yvo::compression::detail
