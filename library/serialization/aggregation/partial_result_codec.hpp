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

#include "query_results/columns/partial_result.hpp"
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

// Only the header travels: its two fields, then a third 8-byte field that is
// read and ignored. The values and the exported values stay as made.
template <typename T> struct codec<yvo::data_array<T>>
{
    static constexpr std::size_t min_wire_size = 24;

    static boost::system::error_code decode(read_view & input, yvo::data_array<T> & value) noexcept
    {
        if (input.size() < min_wire_size) return truncated();
        std::uint64_t ignored = 0;
        detail::static_int_codec<std::uint64_t>::decode(input, value.header_a);
        detail::static_int_codec<std::uint64_t>::decode(input, value.header_b);
        return detail::static_int_codec<std::uint64_t>::decode(input, ignored);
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
