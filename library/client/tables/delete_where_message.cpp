#include "client/tables/delete_where_message.hpp"

namespace yvo::protocol::ts {

serialized_payload serialize_as_payload(const delete_where & message)
{
    auto bounds = fields::common_bounds(message);
    bounds.add(message.where);
    bounds.add(message.symbols);
    return fields::build_message(message, bounds, [&](auto & list, serialization::scratch_view & out) {
        serialization::encode(list, out, message.where);
        fields::encode_symbol_tables(list, out, message.symbols);
    });
}

std::tuple<boost::system::error_code, opaque_payload> serialize_as_payload(const delete_where & message,
                                                                           payload_buffers & buffers)
{
    return detail::keep_in(buffers, serialize_as_payload(message));
}

} // namespace yvo::protocol::ts
