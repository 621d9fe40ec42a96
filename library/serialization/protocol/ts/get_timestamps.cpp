#include "serialization/protocol/ts/table_listings.hpp"

#include "serialization/interval_codec.hpp"
#include "serialization/protocol/joined_payload.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <boost/endian/conversion.hpp>

namespace yvo::protocol::ts {

serialized_payload serialize_as_payload(const get_timestamps & message)
{
    using namespace serialization;
    const std::size_t columns = message.columns.size();
    const std::size_t ranges = message.ranges.size();
    return detail::build_payload(
        get_timestamps::kind, 64 + 8 * columns + 40 * ranges, 8 + 4 * ranges,
        [&](auto & list, scratch_view & out) {
            encode(list, out, payload_header{get_timestamps::number, get_timestamps::format});
            encode(list, out, message.table);
            encode(list, out, message.shard_size);
            encode(list, out, std::uint64_t{columns});
            for (const auto index : message.columns) {
                std::uint8_t bytes[8];
                boost::endian::store_little_u64(bytes, index);
                write_scratch(list, out, bytes, sizeof bytes);
            }
            encode(list, out, std::uint64_t{ranges});
            for (const auto & range : message.ranges)
                encode(list, out, range);
            encode(list, out, message.extra);
            encode(list, out, message.flag);
        });
}

} // namespace yvo::protocol::ts
