#pragma once

// Decoders of time-series payloads: one payload of each value kind, the
// payload-set variant of range replies, the single-payload variant of window
// objects and the column payload map.

#include "records/tables/timeseries_payload.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/timespec_codec.hpp"
#include "serialization/variadic_uint_codec.hpp"
#include "serialization/variant_codec.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace yvo::serialization {
namespace detail {

// The shard size and base time (LEB128, two's complement), then the offsets
// (LEB128 count, then 8 bytes each, copied in one block).
template <typename T>
boost::system::error_code decode_payload_header(read_view & input, timeseries_payload_base<T> & payload)
{
    if (auto ec = decode_signed_leb128(input, payload.shard_size)) return ec;
    if (auto ec = decode_signed_leb128(input, payload.base_time)) return ec;
    return memcopyable_container<time_offsets_vector>::decode(input, payload.time_offsets);
}

// Readers index offsets and values with one row number: a payload whose two
// counts differ is refused as inconsistent before anyone reads it.
boost::system::error_code check_point_counts(std::size_t offsets, std::size_t values) noexcept;

// The fewest bytes of any payload: two LEB128 numbers and two counts.
inline constexpr std::size_t payload_min_wire_size = 4;

} // namespace detail

// Double, int64 and timestamp payloads: after the header, a LEB128 count and
// the values' little-endian bytes (8 each, 16 for a timestamp's seconds then
// nanoseconds), copied in one block.
template <typename T> struct codec<timeseries_payload<T>, std::enable_if_t<detail::is_memcopyable_element<T>>>
{
    static constexpr std::size_t min_wire_size = detail::payload_min_wire_size;

    static boost::system::error_code decode(read_view & input, timeseries_payload<T> & payload)
    {
        if (auto ec = detail::decode_payload_header(input, payload)) return ec;
        if (auto ec = detail::memcopyable_container<column_vector<T>>::decode(input, payload.values))
            return ec;
        return detail::check_point_counts(payload.time_offsets.size(), payload.values.size());
    }
};

// Payloads whose values view the decoded bytes: a counted list of byte strings.
template <> struct codec<timeseries_payload<boost::asio::const_buffer>>
{
    static constexpr std::size_t min_wire_size = detail::payload_min_wire_size;

    static boost::system::error_code decode(read_view & input,
                                            timeseries_payload<boost::asio::const_buffer> & payload);
};

// Byte-string payloads. After the offsets, one LEB128 number tells the value
// list's layout: the largest 64-bit value announces the current layout (a
// count, then byte strings); any other number is the count of a legacy list of
// tagged entries. Every value is copied into the payload's arena.
template <> struct codec<timeseries_payload<slice>>
{
    static constexpr std::size_t min_wire_size = detail::payload_min_wire_size;
    static constexpr std::uint64_t current_layout = std::numeric_limits<std::uint64_t>::max();

    // The payload of a range reply: legacy entries are 0x04 and a byte string,
    // or 0x80 alone for an absent value (the null slice).
    static boost::system::error_code decode(read_view & input, timeseries_payload<slice> & payload);

    // The payload of a window object or a stored bucket: legacy entries are
    // shared buffers that must all be present (0x04 and a byte string).
    static boost::system::error_code decode_stored(read_view & input, timeseries_payload<slice> & payload);

    // The current layout from its count onwards (the marker already read).
    static boost::system::error_code decode_values(read_view & input, timeseries_payload<slice> & payload);

    // A legacy list of `count` entries of a range reply.
    static boost::system::error_code decode_values_legacy(std::uint64_t count, read_view & input,
                                                          timeseries_payload<slice> & payload);

    // A legacy list of `count` present shared buffers.
    static boost::system::error_code decode_values_legacy_buffers(std::uint64_t count, read_view & input,
                                                                  timeseries_payload<slice> & payload);
};

// The payload-set variant of a range reply: the kind byte (0 byte strings,
// 1 double, 2 int64, 3 timestamp), a LEB128 payload count, then the payloads
// in any order of base time. The set ends sorted by base time, payloads with
// equal base times in wire order. An undefined kind leaves the variant as it
// was; any later failure leaves it holding an empty set of the kind.
template <> struct codec<timeseries_payload_set_variant>
{
    static constexpr std::size_t min_wire_size = 2;

    static boost::system::error_code decode(read_view & input, timeseries_payload_set_variant & sets);
};

// One payload behind its kind byte (0 double, 1 int64, 2 timestamp,
// 3 const_buffer, 4 byte strings); byte strings in the stored legacy form.
template <> struct codec<timeseries_payload_variant>
{
    static constexpr std::size_t min_wire_size = 1 + detail::payload_min_wire_size;

    static boost::system::error_code decode(read_view & input, timeseries_payload_variant & payload);
};

} // namespace yvo::serialization
