#include "client/tables/evaluate_select_message.hpp"

namespace yvo::protocol::ts {

serialized_payload serialize_as_payload(const evaluate_select & message)
{
    const auto & restriction = message.restriction;
    auto [pieces, scratch] = fields::condition_bounds(message.first_condition);
    serialization::codec<query::conditional_expression>::required(pieces, scratch, message.second_condition);
    scratch += fields::common_scratch(message.info, message.ranges) + 54 + 20 * restriction.columns.size() +
               8 * message.columns.size() + fields::symbol_tables_scratch(message.symbols);
    pieces += fields::common_pieces(message.info, message.ranges) + 4 + 2 * restriction.columns.size() +
              fields::symbol_tables_pieces(message.symbols);
    return detail::build_payload(
        evaluate_select::kind, scratch, pieces, [&](auto & list, serialization::scratch_view & out) {
            using serialization::encode;
            fields::encode_common(list, out, evaluate_select::number, evaluate_select::format, message.table,
                                  message.info, message.ranges);
            encode(list, out, static_cast<std::uint8_t>(message.order));
            encode(list, out, message.limit);
            fields::encode_condition(list, out, message.first_condition);
            fields::encode_condition(list, out, message.second_condition);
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
