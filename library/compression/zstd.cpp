#include "compression/zstd.hpp"

#include "errors/serialization_error.hpp"
#include "log/emit.hpp"

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <limits>

namespace yvo::compression {

using serialization::error;

namespace {

// zstd failures without a closer serialization value.
constexpr auto unknown_zstd_failure = static_cast<error>(6);

error translate(int zstd_error) noexcept
{
    switch (zstd_error) {
    case ZSTD_error_version_unsupported:
    case ZSTD_error_frameParameter_unsupported:
    case ZSTD_error_parameter_unsupported:
        return error::unsupported;
    case ZSTD_error_frameParameter_windowTooLarge:
    case ZSTD_error_parameter_outOfBound:
    case ZSTD_error_tableLog_tooLarge:
    case ZSTD_error_maxSymbolValue_tooLarge:
    case ZSTD_error_frameIndex_tooLarge:
        return error::too_large;
    case ZSTD_error_corruption_detected:
    case ZSTD_error_dictionary_corrupted:
    case ZSTD_error_memory_allocation:
        return error::unexpected_byte;
    case ZSTD_error_checksum_wrong:
    case ZSTD_error_dictionary_wrong:
    case ZSTD_error_stage_wrong:
    case ZSTD_error_srcSize_wrong:
        return error::inconsistent_result;
    case ZSTD_error_dstSize_tooSmall:
        return error::truncated_input;
    default:
        return unknown_zstd_failure;
    }
}

// The logged and translated failure of a zstd result that is an error.
boost::system::error_code failure(const char * what, std::size_t result) noexcept
{
    log::emit(log::level::error, "{} error: {}", what, ZSTD_getErrorName(result));
    return make_error_code_translation(ZSTD_getErrorCode(result));
}

} // namespace

boost::system::error_code make_error_code_translation(int zstd_error) noexcept
{
    if (zstd_error == ZSTD_error_no_error) return {};
    return translate(zstd_error);
}

tl::expected<std::size_t, boost::system::error_code>
zstd_compress(const void * src, std::size_t length, void * dst, std::size_t capacity, int level) noexcept
{
    const std::size_t result = ZSTD_compress(dst, capacity, src, length, level);
    if (ZSTD_isError(result)) return tl::unexpected(failure("ZSTD_compress", result));
    return result;
}

tl::expected<std::size_t, boost::system::error_code>
zstd_decompress(const void * src, std::size_t length, void * dst, std::size_t capacity) noexcept
{
    const std::size_t result = ZSTD_decompress(dst, capacity, src, length);
    if (ZSTD_isError(result)) return tl::unexpected(failure("ZSTD_decompress", result));
    return result;
}

std::size_t zstd_bound(std::size_t length) noexcept
{
    return ZSTD_compressBound(length);
}

std::size_t zstd_decoded_bound(std::span<const std::uint8_t> frames) noexcept
{
    constexpr std::size_t block_header = 3;
    constexpr std::size_t largest_block = std::size_t{128} << 10;
    const unsigned long long declared = ZSTD_decompressBound(frames.data(), frames.size());
    if (declared == ZSTD_CONTENTSIZE_ERROR) return 0;
    const std::size_t blocks = frames.size() / block_header;
    const std::size_t held = blocks > std::numeric_limits<std::size_t>::max() / largest_block
                                 ? std::numeric_limits<std::size_t>::max()
                                 : blocks * largest_block;
    return static_cast<std::size_t>(std::min<unsigned long long>(declared, held));
}

namespace v1 {

std::span<std::uint8_t> zstd_compressor::write(const void * src, std::size_t length) const noexcept
{
    const auto written = zstd_compress(src, length, destination.data(), destination.size(), zstd_level);
    return written ? destination.first(*written) : std::span<std::uint8_t>{};
}

std::size_t zstd_compressor::max_size(std::size_t length) noexcept
{
    return zstd_bound(length);
}

boost::system::error_code zstd_decompressor::read(void * dst, std::size_t length) const noexcept
{
    const auto decoded = zstd_decompress(source.data(), source.size(), dst, length);
    if (!decoded) return decoded.error();
    // A frame shorter than the block would leave stale bytes as content.
    if (*decoded != length) return error::truncated_input;
    return {};
}

} // namespace v1

} // namespace yvo::compression
