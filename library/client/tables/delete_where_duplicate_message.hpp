#pragma once

#include "client/tables/condition_message_fields.hpp"

#include <tuple>

namespace yvo::protocol::ts {

// DELETE ... WHERE DUPLICATE: every node removes, within the ranges, the
// rows that satisfy the condition and repeat an earlier row on the listed
// columns.
struct delete_where_duplicate
{
    static constexpr std::uint16_t number = 142;
    static constexpr std::uint8_t format = 2;
    static constexpr std::uint64_t kind = payload_kind("ts::delete_where_duplicate");

    // The table name and its terminating zero; the bytes stay the caller's.
    boost::asio::const_buffer table;
    query::ast::table_info info;
    time::interval_list ranges;
    column_references columns;
    // True for a statement without WHERE.
    query::conditional_expression where{true};
};

// Header, table, description, ranges, the columns (count, then index and
// name each), the condition. Never fails on content; running out of memory
// throws.
serialized_payload serialize_as_payload(const delete_where_duplicate & message);
std::tuple<boost::system::error_code, opaque_payload>
serialize_as_payload(const delete_where_duplicate & message, payload_buffers & buffers);

} // namespace yvo::protocol::ts
