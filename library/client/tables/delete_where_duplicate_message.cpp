#include "client/tables/delete_where_duplicate_message.hpp"

namespace yvo::protocol::ts {

serialized_payload serialize_as_payload(const delete_where_duplicate & message)
{
    const auto [condition_pieces, condition_bytes] = fields::condition_bounds(message.where);
    const std::size_t references = message.columns.size();
    const std::size_t scratch =
        fields::common_scratch(message.info, message.ranges) + 10 + 20 * references + condition_bytes;
    const std::size_t pieces =
        fields::common_pieces(message.info, message.ranges) + 1 + 2 * references + condition_pieces;
    return detail::build_payload(
        delete_where_duplicate::kind, scratch, pieces, [&](auto & list, serialization::scratch_view & out) {
            fields::encode_common(list, out, delete_where_duplicate::number, delete_where_duplicate::format,
                                  message.table, message.info, message.ranges);
            fields::encode_references(list, out, message.columns);
            fields::encode_condition(list, out, message.where);
        });
}

std::tuple<boost::system::error_code, opaque_payload> serialize_as_payload(const delete_where_duplicate & message,
                                                                           payload_buffers & buffers)
{
    return detail::keep_in(buffers, serialize_as_payload(message));
}

} // namespace yvo::protocol::ts
