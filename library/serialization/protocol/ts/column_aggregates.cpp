#include "serialization/protocol/ts/column_aggregates.hpp"

#include "serialization/byte_string_codec.hpp"
#include "serialization/interval_codec.hpp"
#include "serialization/protocol/payload_header.hpp"

namespace yvo::protocol::ts {

// The header's three bytes, four numbers of at most ten bytes, and per
// request four numbers and the type byte.
serialized_payload serialize_column_aggregate(std::uint16_t number, std::uint64_t kind,
                                              const column_aggregate_fields & message)
{
    const std::size_t requests = message.aggregations.size();
    return detail::build_payload(kind, 43 + 41 * requests, 6 + 5 * requests,
                                 [&](auto & list, serialization::scratch_view & out) {
                                     using serialization::encode;
                                     encode(list, out, payload_header{number, 0});
                                     encode(list, out, message.table);
                                     encode(list, out, message.shard_size);
                                     encode(list, out, message.column_index);
                                     encode(list, out, std::uint64_t{requests});
                                     for (const auto & request : message.aggregations) {
                                         encode(list, out, request.range);
                                         encode(list, out, static_cast<std::uint8_t>(request.type));
                                     }
                                 });
}

} // namespace yvo::protocol::ts
