#include "client/tables/update_where_message.hpp"

namespace yvo::protocol::ts {

serialized_payload serialize_as_payload(const update_where & message)
{
    auto bounds = fields::common_bounds(message);
    bounds.add(message.where);
    bounds.add(message.symbols);
    // The assignment count, then per assignment its column index.
    bounds.add(1, 20);
    for (const auto & [column, value] : message.assignments) {
        bounds.add(1, 10);
        bounds.add(value);
    }
    return fields::build_message(message, bounds, [&](auto & list, serialization::scratch_view & out) {
        using serialization::encode;
        encode(list, out, message.where);
        fields::encode_symbol_tables(list, out, message.symbols);
        encode(list, out, std::uint64_t{message.assignments.size()});
        for (const auto & [column, value] : message.assignments) {
            encode(list, out, std::uint64_t{column});
            encode(list, out, value);
        }
    });
}

std::tuple<boost::system::error_code, opaque_payload> serialize_as_payload(const update_where & message,
                                                                           payload_buffers & buffers)
{
    return detail::keep_in(buffers, serialize_as_payload(message));
}

} // namespace yvo::protocol::ts
