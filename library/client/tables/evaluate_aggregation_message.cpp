#include "client/tables/evaluate_aggregation_message.hpp"

#include "serialization/duration_codec.hpp"
#include "serialization/optional_codec.hpp"
#include "serialization/query/identifier_codec.hpp"

namespace yvo::protocol::ts {

namespace {

// The most pieces and scratch bytes one function and its output column take:
// the aggregation byte, the identifier, the empty parameter list, two
// numbers, the type byte, the index and the optional symbol table.
void add_aggregation_bounds(fields::message_bounds & bounds, const aggregation_list & aggregations)
{
    bounds.add(1, 10);
    for (const auto & [function, output] : aggregations) {
        serialization::codec<query::identifier>::required(bounds.pieces, bounds.scratch, function.column);
        bounds.add(9, 54);
    }
}

template <typename List>
void encode_aggregations(List & list, serialization::scratch_view & out,
                         const aggregation_list & aggregations)
{
    using serialization::encode;
    encode(list, out, std::uint64_t{aggregations.size()});
    for (const auto & [function, output] : aggregations) {
        encode(list, out, static_cast<std::uint8_t>(function.aggregation));
        serialization::codec<query::identifier>::encode(list, out, function.column);
        // A native function never carries parameters.
        encode(list, out, std::uint64_t{0});
        encode(list, out, output.position);
        encode(list, out, output.period);
        encode(list, out, static_cast<std::uint8_t>(output.column.type));
        encode(list, out, std::uint64_t{output.column.index});
        encode(list, out, output.column.symtable);
    }
}

// The distance in unsigned arithmetic: any two int64 values are at most
// 2^64 - 1 apart.
template <typename List>
void encode_query_time(List & list, serialization::scratch_view & out, std::int64_t time_ns)
{
    using serialization::encode;
    const auto time = static_cast<std::uint64_t>(time_ns);
    const auto reference = static_cast<std::uint64_t>(query_time_reference_ns);
    const bool after = time_ns > query_time_reference_ns;
    const std::uint8_t side = after ? 0x04 : 0x80;
    encode(list, out, side);
    encode(list, out, after ? time - reference : reference - time);
}

} // namespace

serialized_payload serialize_as_payload(const evaluate_aggregation & message)
{
    const auto & restriction = message.restriction;
    const std::size_t columns = message.info.columns.size();
    fields::message_bounds bounds{
        8 + table_description_pieces_per_column * columns + message.intervals.size(),
        63 + table_description_scratch_per_column * columns + 40 * message.intervals.size()};
    for (const auto & condition : message.conditions)
        bounds.add(condition);
    // Order, limit; the restriction's two bytes, index and optional symbol
    // table; the duration's five numbers; the query time's byte and number.
    bounds.add(13, 104);
    bounds.add(restriction.columns);
    add_aggregation_bounds(bounds, message.aggregations);
    bounds.add(message.symbols);
    bounds.add(message.column_names);
    return detail::build_payload(
        evaluate_aggregation::kind, bounds.scratch, bounds.pieces,
        [&](auto & list, serialization::scratch_view & out) {
            using serialization::encode;
            encode(list, out, payload_header{evaluate_aggregation::number, evaluate_aggregation::format});
            encode(list, out, message.table);
            encode(list, out, message.info);
            encode(list, out, message.intervals);
            encode(list, out, static_cast<std::uint8_t>(message.order));
            encode(list, out, message.limit);
            for (const auto & condition : message.conditions)
                encode(list, out, condition);
            encode(list, out, static_cast<std::uint8_t>(restriction.type));
            encode(list, out, restriction.column_type);
            encode(list, out, std::uint64_t{restriction.column_index});
            encode(list, out, restriction.symbol_table);
            fields::encode_references(list, out, restriction.columns);
            encode_aggregations(list, out, message.aggregations);
            fields::encode_symbol_tables(list, out, message.symbols);
            encode(list, out, message.bucket_duration);
            fields::encode_references(list, out, message.column_names);
            encode_query_time(list, out, message.query_time);
        });
}

std::tuple<boost::system::error_code, opaque_payload>
serialize_as_payload(const evaluate_aggregation & message, payload_buffers & buffers)
{
    return detail::keep_in(buffers, serialize_as_payload(message));
}

} // namespace yvo::protocol::ts
