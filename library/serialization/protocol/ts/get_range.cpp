#include "serialization/protocol/ts/get_range.hpp"

#include "serialization/byte_string_codec.hpp"
#include "serialization/interval_codec.hpp"
#include "serialization/static_int_codec.hpp"

#include <cstddef>
#include <limits>
#include <stdexcept>

namespace yvo::protocol::ts {

namespace {

// Every field's largest encoding except the table's bytes: the 3-byte header,
// five LEB128 numbers, two single bytes and four LEB128 numbers per range.
std::size_t scratch_size(std::size_t ranges)
{
    constexpr std::size_t per_range = 4 * 10;
    if (ranges > (std::numeric_limits<std::size_t>::max() - 55) / per_range)
        throw std::length_error("vector::reserve");
    return per_range * ranges + 55;
}

std::size_t piece_count(std::size_t ranges)
{
    if (ranges > (std::numeric_limits<std::size_t>::max() - 10) / 4)
        throw std::length_error("vector::reserve");
    return 4 * ranges + 10;
}

} // namespace

serialized_payload serialize_as_payload(const get_range & message)
{
    using namespace serialization;
    const std::size_t ranges = message.ranges.size();
    return detail::build_payload(
        get_range::kind, scratch_size(ranges), piece_count(ranges), [&](auto & list, scratch_view & scratch) {
            encode(list, scratch, payload_header{get_range::number, get_range::format});
            encode(list, scratch, message.table);
            encode_signed_leb128(list, scratch, message.shard_size);
            encode(list, scratch, message.column_index);
            encode(list, scratch, std::uint64_t{ranges});
            for (const auto & range : message.ranges)
                encode(list, scratch, range);
            encode(list, scratch, message.column_type);
            encode(list, scratch, message.limit);
            encode(list, scratch, static_cast<std::uint8_t>(message.order));
        });
}

std::tuple<boost::system::error_code, opaque_payload> serialize_as_payload(const get_range & message,
                                                                           payload_buffers & buffers)
{
    return detail::keep_in(buffers, serialize_as_payload(message));
}

} // namespace yvo::protocol::ts
