#include "serialization/protocol/ts/create_table.hpp"

#include "serialization/byte_string_codec.hpp"
#include "serialization/duration_codec.hpp"
#include "serialization/kernel/ts_root_codec.hpp"
#include "serialization/protocol/joined_payload.hpp"
#include "serialization/static_int_codec.hpp"

#include <cstddef>

namespace yvo::protocol::ts {

namespace {

// Every LEB128 number counts 10 bytes; partition indexes are copied raw.
std::size_t definition_scratch(const kernel::ts_aggregated & definition)
{
    return 160 + 8 * definition.durations.size() + 31 * definition.partition_columns.size() +
           42 * definition.columns.size();
}

std::size_t definition_pieces(const kernel::ts_aggregated & definition)
{
    return 18 + 6 * definition.partition_columns.size() + 8 * definition.columns.size();
}

template <typename List> void encode_bool(List & list, serialization::scratch_view & scratch, bool value)
{
    using serialization::presence_byte;
    serialization::encode(list, scratch, value ? presence_byte::present : presence_byte::absent);
}

} // namespace

serialized_payload serialize_as_payload(const create_root & message)
{
    using namespace serialization;
    const std::size_t n = message.columns.size();
    std::size_t scratch = 54 + 21 * n;
    std::size_t pieces = 9 + 5 * n;
    if (message.aggregated) {
        scratch += definition_scratch(*message.aggregated);
        pieces += definition_pieces(*message.aggregated);
    }
    return detail::build_payload(create_root::kind, scratch, pieces, [&](auto & list, scratch_view & out) {
        encode(list, out, payload_header{create_root::number, create_root::format});
        encode(list, out, message.table);
        encode(list, out, message.shard_size);
        encode(list, out, message.ttl);
        encode(list, out, std::uint64_t{n});
        for (const auto & column : message.columns) {
            encode(list, out, column.name);
            encode(list, out, column.type);
            encode(list, out, column.symtable);
        }
        encode_bool(list, out, message.aggregated.has_value());
        if (message.aggregated) encode(list, out, *message.aggregated);
        encode(list, out, message.flags);
    });
}

serialized_payload serialize_as_payload(const create_aggregated_table_bucket & message)
{
    using namespace serialization;
    const auto & definition = message.aggregated;
    return detail::build_payload(create_aggregated_table_bucket::kind, 27 + definition_scratch(definition),
                                 9 + definition_pieces(definition), [&](auto & list, scratch_view & out) {
                                     encode(list, out,
                                            payload_header{create_aggregated_table_bucket::number,
                                                           create_aggregated_table_bucket::format});
                                     encode(list, out, message.table);
                                     encode(list, out, message.bucket);
                                     encode(list, out, definition);
                                     encode(list, out, message.direct);
                                     encode_bool(list, out, message.reserved_flag);
                                     encode(list, out, message.ttl);
                                 });
}

} // namespace yvo::protocol::ts
