#include "compression/lz4.hpp"

#include "compression/lz4_block.hpp"

namespace yvo::compression::v1 {

std::span<std::uint8_t> lz4_compressor::write(const void * src, std::size_t length) const noexcept
{
    return destination.first(detail::lz4_compress(src, length, destination.data(), destination.size()));
}

std::size_t lz4_compressor::max_size(std::size_t length) noexcept
{
    return detail::lz4_bound(length);
}

boost::system::error_code lz4_decompressor::read(void * dst, std::size_t length) const noexcept
{
    return detail::lz4_decompress_exact(source, dst, length);
}

} // namespace yvo::compression::v1
