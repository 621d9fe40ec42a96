#include "compression/swap64_lz4.hpp"

#include "compression/lz4_block.hpp"
#include "compression/scratch.hpp"
#include "errors/serialization_error.hpp"
#include "simd/delta.hpp"
#include "simd/swap64.hpp"

namespace yvo::compression::v1 {

using serialization::error;

template <plane_transform transform>
std::span<std::uint8_t> swap64_compressor<transform>::write(const void * src, std::size_t length) const
{
    const std::size_t words = length / 8;
    detail::scratch_array<std::uint32_t> planes(2 * words);
    if (words != 0) {
        simd::swap64::to_32bit(static_cast<const std::uint64_t *>(src), planes.data(), planes.data() + words,
                               words);
        if constexpr (transform == plane_transform::delta)
            simd::compute_deltas_inplace(planes.data(), 2 * words);
    }
    return destination.first(
        detail::lz4_compress(planes.data(), planes.bytes(), destination.data(), destination.size()));
}

template <plane_transform transform>
std::size_t swap64_compressor<transform>::max_size(std::size_t length) noexcept
{
    return detail::lz4_bound(length);
}

template <plane_transform transform>
boost::system::error_code swap64_decompressor<transform>::read(void * dst, std::size_t length) const
{
    // A block is whole words; and a size the block cannot inflate to is
    // refused before anything is allocated for it.
    if (length % 8 != 0 || length > detail::lz4_max_expansion(source.size())) return error::truncated_input;
    const std::size_t words = length / 8;
    detail::scratch_array<std::uint32_t> planes(2 * words);
    if (auto failed = detail::lz4_decompress_exact(source, planes.data(), planes.bytes())) return failed;
    if (words == 0) return {};
    if constexpr (transform == plane_transform::delta)
        simd::compute_prefix_sum_inplace(planes.data(), 2 * words);
    simd::swap64::from_32bit(planes.data(), planes.data() + words, static_cast<std::uint64_t *>(dst), words);
    return {};
}

template struct swap64_compressor<plane_transform::none>;
template struct swap64_compressor<plane_transform::delta>;
template struct swap64_decompressor<plane_transform::none>;
template struct swap64_decompressor<plane_transform::delta>;

} // namespace yvo::compression::v1
