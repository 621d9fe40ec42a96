#pragma once

#include <yvo/error.h>

#include <cstdint>
#include <optional>

namespace yvo::client {

// The level that stands for a codec's default level.
inline constexpr std::int32_t parquet_default_level = INT32_MIN;

// A Parquet compression codec as the Parquet writer offers it.
struct parquet_codec
{
    bool available = false;
    bool has_levels = false;
    std::int32_t min_level = 0;
    std::int32_t max_level = 0;
};

// The codec of a yvo_parquet_compression_t value; nothing outside 0 to 5.
std::optional<parquet_codec> find_parquet_codec(std::int32_t compression) noexcept;

// The checks of a codec and level: yvo_e_invalid_argument for an unknown
// codec, a level on a codec without levels or outside its range;
// yvo_e_not_implemented for a codec the writer lacks.
yvo_error_t check_parquet_compression(std::int32_t compression, std::int32_t level) noexcept;

} // namespace yvo::client
