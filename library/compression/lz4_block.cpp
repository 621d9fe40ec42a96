#include "compression/lz4_block.hpp"

#include "errors/serialization_error.hpp"

#include <lz4.h>

#include <algorithm>
#include <climits>

namespace yvo::compression::detail {

using serialization::error;

namespace {

int clamp_to_int(std::size_t n) noexcept
{
    return static_cast<int>(std::min<std::size_t>(n, INT_MAX));
}

} // namespace

std::size_t lz4_compress(const void * src, std::size_t length, std::uint8_t * dst, std::size_t capacity,
                         int acceleration) noexcept
{
    if (length > lz4_max_input) return 0;
    static constexpr char nothing = 0; // LZ4 wants a pointer even for no bytes
    const int written =
        LZ4_compress_fast(src ? static_cast<const char *>(src) : &nothing, reinterpret_cast<char *>(dst),
                          static_cast<int>(length), clamp_to_int(capacity), acceleration);
    return written > 0 ? static_cast<std::size_t>(written) : 0;
}

boost::system::error_code lz4_decompress_exact(std::span<const std::uint8_t> block, void * dst,
                                               std::size_t length) noexcept
{
    if (block.size() > INT_MAX) return error::unexpected_byte;
    if (length > INT_MAX) return error::too_large;
    char nothing = 0; // LZ4 wants pointers even for no bytes
    const char * source = block.empty() ? &nothing : reinterpret_cast<const char *>(block.data());
    char * target = dst ? static_cast<char *>(dst) : &nothing;
    const int inflated =
        LZ4_decompress_safe(source, target, static_cast<int>(block.size()), static_cast<int>(length));
    if (inflated < 0) return error::unexpected_byte;
    if (static_cast<std::size_t>(inflated) != length) return error::truncated_input;
    return {};
}

} // namespace yvo::compression::detail
