#include "serialization/protocol/ts/corrupt.hpp"

#include "serialization/byte_string_codec.hpp"
#include "serialization/interval_codec.hpp"
#include "serialization/kernel/ts_root_codec.hpp"
#include "serialization/protocol/joined_payload.hpp"
#include "serialization/static_int_codec.hpp"

namespace yvo::protocol::ts {

serialized_payload serialize_as_payload(const corrupt & message)
{
    using namespace serialization;
    const std::size_t columns = message.info.columns.size();
    const std::size_t ranges = message.ranges.size();
    return detail::build_payload(
        corrupt::kind, 64 + 32 * columns + 40 * ranges, 10 + 8 * columns + 4 * ranges,
        [&](auto & list, scratch_view & out) {
            encode(list, out, payload_header{corrupt::number, corrupt::format});
            encode(list, out, message.table);
            encode(list, out, std::uint64_t{columns});
            for (const auto & [name, column] : message.info.columns) {
                encode(list, out, boost::asio::const_buffer{name.data(), name.size()});
                encode(list, out, column.type);
                encode(list, out, column.index);
                if (column.symtable) {
                    encode(list, out, presence_byte::present);
                    encode(list, out, boost::asio::const_buffer{column.symtable->data(), column.symtable->size()});
                } else {
                    encode(list, out, presence_byte::absent);
                }
            }
            encode(list, out, message.info.shard_size);
            encode(list, out, message.info.ttl);
            encode(list, out, message.info.flags);
            encode(list, out, std::uint64_t{ranges});
            for (const auto & range : message.ranges) encode(list, out, range);
            encode(list, out, message.mode);
        });
}

} // namespace yvo::protocol::ts
