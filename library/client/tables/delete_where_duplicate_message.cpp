#include "client/tables/delete_where_duplicate_message.hpp"

namespace yvo::protocol::ts {

serialized_payload serialize_as_payload(const delete_where_duplicate & message)
{
    auto bounds = fields::common_bounds(message);
    bounds.add(message.columns);
    bounds.add(message.where);
    return fields::build_message(message, bounds, [&](auto & list, serialization::scratch_view & out) {
        fields::encode_references(list, out, message.columns);
        serialization::encode(list, out, message.where);
    });
}

std::tuple<boost::system::error_code, opaque_payload>
serialize_as_payload(const delete_where_duplicate & message, payload_buffers & buffers)
{
    return detail::keep_in(buffers, serialize_as_payload(message));
}

} // namespace yvo::protocol::ts
