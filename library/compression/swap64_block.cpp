#include "compression/swap64_block.hpp"

#include "compression/lz4_block.hpp"
#include "compression/scratch.hpp"
#include "serialization/error.hpp"
#include "simd/delta.hpp"
#include "simd/swap64.hpp"

#include <cstring>

namespace yvo::compression::detail {

using serialization::error;

std::span<std::uint8_t> write_swap64_planes(const void * src, std::size_t length, std::span<std::uint8_t> destination,
                                            plane_transform transform)
{
    const std::size_t words = length / 8;
    scratch_array<std::uint32_t> planes(2 * words);
    if (words != 0)
    {
        simd::swap64::to_32bit(static_cast<const std::uint64_t *>(src), planes.data(), planes.data() + words, words);
        if (transform == plane_transform::delta) simd::compute_deltas_inplace(planes.data(), 2 * words);
    }
    return destination.first(lz4_compress(planes.data(), planes.bytes(), destination.data(), destination.size()));
}

boost::system::error_code read_swap64_planes(std::span<const std::uint8_t> source, void * dst, std::size_t length,
                                             plane_transform transform)
{
    // A block is whole words; and a size the block cannot inflate to is
    // refused before anything is allocated for it.
    if (length % 8 != 0 || length > lz4_max_expansion(source.size())) return error::truncated_input;
    const std::size_t words = length / 8;
    scratch_array<std::uint32_t> planes(2 * words);
    if (auto failed = lz4_decompress_exact(source, planes.data(), planes.bytes())) return failed;
    if (words == 0) return {};
    if (transform == plane_transform::delta) simd::compute_prefix_sum_inplace(planes.data(), 2 * words);
    simd::swap64::from_32bit(planes.data(), planes.data() + words, static_cast<std::uint64_t *>(dst), words);
    return {};
}

} // namespace yvo::compression::detail
