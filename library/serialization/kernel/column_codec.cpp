#include "serialization/kernel/column_codec.hpp"

#include "compression/delta4c.hpp"
#include "compression/zstd.hpp"
#include "serialization/compressed_container_codec.hpp"
#include "serialization/static_int_codec.hpp"

#include <algorithm>
#include <limits>

namespace yvo::serialization::detail {

namespace {

using compression::v2::delta4c_null_filter_compressor;

template <typename Vector>
using delta4c_codec = container_compression_codec<delta4c_null_filter_compressor, Vector>;

constexpr std::uint64_t versioned_values = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint16_t current_timestamp_version = 1;

} // namespace

boost::system::error_code decode_column_timestamps(read_view & input, time_offsets_vector & timestamps)
{
    return fallback_compression_codec<time_offsets_vector, delta4c_null_filter_compressor>::decode(
        input, timestamps);
}

boost::system::error_code decode_column_values(read_view & input, column_vector<double> & values)
{
    return container_compression_codec<compression::v1::zstd_compressor, column_vector<double>>::decode(
        input, values);
}

boost::system::error_code decode_column_values(read_view & input, column_vector<std::int64_t> & values)
{
    return delta4c_codec<column_vector<std::int64_t>>::decode(input, values);
}

boost::system::error_code decode_column_values(read_view & input, column_vector<yvo::timespec> & values)
{
    read_view peek = input;
    std::uint32_t identifier = 0;
    std::uint64_t count = 0;
    if (auto ec = codec<std::uint32_t>::decode(peek, identifier)) return ec;
    if (auto ec = codec<std::uint64_t>::decode(peek, count)) return ec;
    if (count == versioned_values) {
        if (identifier != 0) return make_error_code(error::unsupported);
        std::uint16_t version = 0;
        if (auto ec = codec<std::uint16_t>::decode(peek, version)) return ec;
        if (version != current_timestamp_version) return make_error_code(error::unsupported);
        input = peek;
        return delta4c_codec<column_vector<yvo::timespec>>::decode(input, values);
    }
    column_vector<yvo_timespec_t> legacy;
    if (auto ec = delta4c_codec<column_vector<yvo_timespec_t>>::decode(input, legacy)) return ec;
    values.resize(legacy.size());
    std::transform(legacy.begin(), legacy.end(), values.begin(), [](const yvo_timespec_t & t) {
        return yvo::timespec{t.tv_sec, t.tv_nsec};
    });
    return {};
}

} // namespace yvo::serialization::detail
