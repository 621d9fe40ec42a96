#include "compression/swap64_lz4.hpp"

#include "compression/lz4_block.hpp"
#include "compression/swap64_block.hpp"

namespace yvo::compression::v1 {

std::span<std::uint8_t> swap64_lz4_compressor::write(const void * src, std::size_t length) const
{
    return detail::write_swap64_planes(src, length, destination, detail::plane_transform::none);
}

std::size_t swap64_lz4_compressor::max_size(std::size_t length) noexcept
{
    return detail::lz4_bound(length);
}

boost::system::error_code swap64_lz4_decompressor::read(void * dst, std::size_t length) const
{
    return detail::read_swap64_planes(source, dst, length, detail::plane_transform::none);
}

} // namespace yvo::compression::v1
