#include "client/tables/delete_where_message.hpp"

namespace yvo::protocol::ts {

serialized_payload serialize_as_payload(const delete_where & message)
{
    const auto [condition_pieces, condition_bytes] = fields::condition_bounds(message.where);
    const std::size_t scratch = fields::common_scratch(message.info, message.ranges) + condition_bytes +
                                fields::symbol_tables_scratch(message.symbols);
    const std::size_t pieces = fields::common_pieces(message.info, message.ranges) + condition_pieces +
                               fields::symbol_tables_pieces(message.symbols);
    return detail::build_payload(delete_where::kind, scratch, pieces,
                                 [&](auto & list, serialization::scratch_view & out) {
                                     fields::encode_common(list, out, delete_where::number, delete_where::format,
                                                           message.table, message.info, message.ranges);
                                     fields::encode_condition(list, out, message.where);
                                     fields::encode_symbol_tables(list, out, message.symbols);
                                 });
}

std::tuple<boost::system::error_code, opaque_payload> serialize_as_payload(const delete_where & message,
                                                                           payload_buffers & buffers)
{
    return detail::keep_in(buffers, serialize_as_payload(message));
}

} // namespace yvo::protocol::ts
