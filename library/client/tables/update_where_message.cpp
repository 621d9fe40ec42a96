#include "client/tables/update_where_message.hpp"

namespace yvo::protocol::ts {

serialized_payload serialize_as_payload(const update_where & message)
{
    auto [pieces, scratch] = fields::condition_bounds(message.where);
    scratch += fields::common_scratch(message.info, message.ranges) + fields::symbol_tables_scratch(message.symbols);
    pieces += fields::common_pieces(message.info, message.ranges) + fields::symbol_tables_pieces(message.symbols);
    // The assignment count, then per assignment its column index.
    scratch += 20;
    pieces += 1;
    for (const auto & [column, value] : message.assignments) {
        scratch += 10;
        pieces += 1;
        serialization::codec<query::conditional_expression>::required(pieces, scratch, value);
    }
    return detail::build_payload(update_where::kind, scratch, pieces,
                                 [&](auto & list, serialization::scratch_view & out) {
                                     fields::encode_common(list, out, update_where::number, update_where::format,
                                                           message.table, message.info, message.ranges);
                                     fields::encode_condition(list, out, message.where);
                                     fields::encode_symbol_tables(list, out, message.symbols);
                                     serialization::encode(list, out, std::uint64_t{message.assignments.size()});
                                     for (const auto & [column, value] : message.assignments) {
                                         serialization::encode(list, out, std::uint64_t{column});
                                         fields::encode_condition(list, out, value);
                                     }
                                 });
}

std::tuple<boost::system::error_code, opaque_payload> serialize_as_payload(const update_where & message,
                                                                           payload_buffers & buffers)
{
    return detail::keep_in(buffers, serialize_as_payload(message));
}

} // namespace yvo::protocol::ts
