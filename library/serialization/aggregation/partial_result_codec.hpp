#pragma once

// A partial aggregate: one byte that selects one of its 40 alternatives, then
// that alternative's fields. Counts, numbers of changes and 32-bit numbers
// are LEB128; doubles and signed integers 8 little-endian bytes; timestamps
// of accumulations and changes two LEB128 patterns, those of data points two
// 8-byte fields; shared buffers take 0x04 when present and 0x80 when absent,
// except inside data points. An undefined index fails with
// inconsistent_result and keeps the previous alternative; otherwise the
// indexed alternative is made afresh and decoded, and on failure holds what
// was read before the failing field.

#include "records/aggregation/partial_result.hpp"
#include "serialization/aggregation/data_point_codec.hpp"
#include "serialization/aggregation/qdigest_codec.hpp"
#include "serialization/buffer_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/record_codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/timespec_codec.hpp"
#include "serialization/variadic_uint_codec.hpp"
#include "serialization/variant_codec.hpp"

#include <cstddef>
#include <cstdint>
#include <variant>

namespace yvo::serialization {

// The power sums, 8 bytes each, after the count.
template <std::size_t Powers> struct codec<aggregation::moments<Powers>>
{
    static constexpr std::size_t min_wire_size = 1 + 8 * Powers;

    static boost::system::error_code decode(read_view & input, aggregation::moments<Powers> & value) noexcept
    {
        if (auto ec = codec<std::uint64_t>::decode(input, value.count)) return ec;
        for (double & sum : value.sums) {
            if (auto ec = codec<double>::decode(input, sum)) return ec;
        }
        return {};
    }
};

// Only the timestamp travels (seconds, then nanoseconds), then an 8-byte
// field that is read and ignored. The array arrives without values: null
// values and nothing converted, so it counts no value.
template <typename T> struct codec<yvo::data_array<T>>
{
    static constexpr std::size_t min_wire_size = 24;

    static boost::system::error_code decode(read_view & input, yvo::data_array<T> & value) noexcept
    {
        if (input.size() < min_wire_size) return truncated();
        std::uint64_t seconds = 0;
        std::uint64_t nanoseconds = 0;
        std::uint64_t ignored = 0;
        detail::static_int_codec<std::uint64_t>::decode(input, seconds);
        detail::static_int_codec<std::uint64_t>::decode(input, nanoseconds);
        value.timestamp =
            yvo::timespec{static_cast<std::int64_t>(seconds), static_cast<std::int64_t>(nanoseconds)};
        value.values.reset();
        value.converted = typename yvo::data_array<T>::converted_type{};
        return detail::static_int_codec<std::uint64_t>::decode(input, ignored);
    }
};

// The compression (LEB128, 32-bit), then the centroids. A compression of 0
// has no scale to compress by and is refused with unexpected_byte.
template <> struct codec<yvo::tdigest>
{
    static constexpr std::size_t min_wire_size = 2;

    static boost::system::error_code decode(read_view & input, yvo::tdigest & digest)
    {
        std::uint32_t compression = 0;
        if (auto ec = codec<std::uint32_t>::decode(input, compression)) return ec;
        if (compression == 0) return make_error_code(error::unexpected_byte);
        digest.compression = compression;
        return codec<yvo::tdigest::centroid_list>::decode(input, digest.centroids);
    }
};

template <> struct codec<aggregation::partial_result>
{
    static constexpr std::size_t min_wire_size = 1;

    static boost::system::error_code decode(read_view & input, aggregation::partial_result & value)
    {
        return codec<aggregation::partial_result::variant_type>::decode(input, value.as_variant());
    }
};

} // namespace yvo::serialization

namespace yvo {

// Decodes the fields of the alternative the variant holds, without an index.
template <typename... Ts>
boost::system::error_code visit(serialization::decoder & decode, std::variant<Ts...> & value)
{
    return std::visit([&decode](auto & alternative) { return decode(alternative); }, value);
}

inline boost::system::error_code visit(serialization::decoder & decode, aggregation::partial_result & value)
{
    return visit(decode, value.as_variant());
}

} // namespace yvo
