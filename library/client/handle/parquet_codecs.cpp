#include "client/handle/parquet_codecs.hpp"

#include <zstd.h>

#include <array>

namespace yvo::client {

std::optional<parquet_codec> find_parquet_codec(std::int32_t compression) noexcept
{
    // By value: Snappy, gzip, Brotli, zstd, LZ4 raw, uncompressed, with the
    // level ranges of their compression libraries.
    static const std::array<parquet_codec, 6> codecs{{
        {true, false, 0, 0},
        {true, true, 1, 9},
        {true, true, 0, 11},
        {true, true, ZSTD_minCLevel(), ZSTD_maxCLevel()},
        {true, true, 1, 12},
        {true, false, 0, 0},
    }};
    if (compression < 0 || compression >= static_cast<std::int32_t>(codecs.size())) return std::nullopt;
    return codecs[static_cast<std::size_t>(compression)];
}

yvo_error_t check_parquet_compression(std::int32_t compression, std::int32_t level) noexcept
{
    const std::optional<parquet_codec> codec = find_parquet_codec(compression);
    if (!codec) return yvo_e_invalid_argument;
    if (!codec->available) return yvo_e_not_implemented;
    if (level == parquet_default_level) return yvo_e_ok;
    if (!codec->has_levels) return yvo_e_invalid_argument;
    if (level < codec->min_level || level > codec->max_level) return yvo_e_invalid_argument;
    return yvo_e_ok;
}

} // namespace yvo::client
