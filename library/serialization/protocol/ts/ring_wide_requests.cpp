#include "serialization/protocol/ts/ring_wide_requests.hpp"

#include "serialization/protocol/joined_payload.hpp"

namespace yvo::protocol::ts {

namespace {

// Scratch bytes of the parts every message shares: header (3), the table
// name's length (10), the column count, shard size, time to live and flags
// (10 each), and 32 per column.
constexpr std::size_t common_scratch = 53;
constexpr std::size_t range_scratch = 40;
constexpr std::size_t list_count_scratch = 10;
constexpr std::size_t word_scratch = 8;

std::size_t described_scratch(const query::ast::table_info & info)
{
    return common_scratch + table_description_scratch_per_column * info.columns.size();
}

// Pieces: the scratch runs between the table name and each column's texts,
// then the columns' words referenced in place.
std::size_t described_pieces(const query::ast::table_info & info)
{
    return 4 + table_description_pieces_per_column * info.columns.size();
}

template <typename Message> serialized_payload serialize(const Message & message, std::size_t scratch)
{
    using namespace serialization;
    return detail::build_payload(Message::kind, scratch, described_pieces(message.info),
                                 [&](auto & list, scratch_view & out) {
                                     encode(list, out, payload_header{Message::number, Message::format});
                                     encode(list, out, message);
                                 });
}

} // namespace

serialized_payload serialize_as_payload(const delete_range & message)
{
    return serialize(message, described_scratch(message.info) + list_count_scratch +
                                  range_scratch * message.ranges.size());
}

serialized_payload serialize_as_payload(const trim & message)
{
    return serialize(message, described_scratch(message.info) + list_count_scratch +
                                  range_scratch * message.ranges.size());
}

serialized_payload serialize_as_payload(const repair & message)
{
    return serialize(message, described_scratch(message.info) + list_count_scratch +
                                  range_scratch * message.ranges.size() + 2);
}

serialized_payload serialize_as_payload(const corrupt & message)
{
    return serialize(message, described_scratch(message.info) + list_count_scratch +
                                  range_scratch * message.ranges.size() + 1);
}

serialized_payload serialize_as_payload(const delete_columns & message)
{
    // The words are referenced where they lie; the bound keeps room for them
    // all the same.
    return serialize(message, described_scratch(message.info) + list_count_scratch +
                                  word_scratch * message.columns.size());
}

serialized_payload serialize_as_payload(const analyze & message)
{
    return serialize(message, described_scratch(message.info) + 2 * list_count_scratch +
                                  word_scratch * message.columns.size() +
                                  range_scratch * message.ranges.size());
}

} // namespace yvo::protocol::ts
