#include "client/tables/evaluate_select_message.hpp"

namespace yvo::protocol::ts {

serialized_payload serialize_as_payload(const evaluate_select & message)
{
    const auto & restriction = message.restriction;
    auto bounds = fields::common_bounds(message);
    bounds.add(message.first_condition);
    bounds.add(message.second_condition);
    // Order, row count; the restriction's two bytes, index and optional
    // symbol table; the column count and 8 bytes per column.
    bounds.add(3, 44 + 8 * message.columns.size());
    bounds.add(restriction.columns);
    bounds.add(message.symbols);
    return fields::build_message(message, bounds, [&](auto & list, serialization::scratch_view & out) {
        using serialization::encode;
        encode(list, out, static_cast<std::uint8_t>(message.order));
        encode(list, out, message.limit);
        encode(list, out, message.first_condition);
        encode(list, out, message.second_condition);
        encode(list, out, static_cast<std::uint8_t>(restriction.type));
        encode(list, out, restriction.column_type);
        encode(list, out, std::uint64_t{restriction.column_index});
        encode(list, out, restriction.symbol_table.has_value());
        if (restriction.symbol_table) encode(list, out, *restriction.symbol_table);
        fields::encode_references(list, out, restriction.columns);
        encode(list, out, std::uint64_t{message.columns.size()});
        for (const auto column : message.columns)
            encode(list, out, static_cast<std::int64_t>(column));
        fields::encode_symbol_tables(list, out, message.symbols);
    });
}

std::tuple<boost::system::error_code, opaque_payload> serialize_as_payload(const evaluate_select & message,
                                                                           payload_buffers & buffers)
{
    return detail::keep_in(buffers, serialize_as_payload(message));
}

} // namespace yvo::protocol::ts
