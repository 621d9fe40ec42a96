#pragma once

#include "client/tables/condition_message_fields.hpp"

#include <tuple>

namespace yvo::protocol::ts {

// DELETE ... WHERE: every node removes the rows of the table within the
// ranges that satisfy the condition. The symbol tables give the codes of the
// symbols the condition compares with.
struct delete_where
{
    static constexpr std::uint16_t number = 137;
    static constexpr std::uint8_t format = 5;
    static constexpr std::uint64_t kind = payload_kind("ts::delete_where");

    // The table name and its terminating zero; the bytes stay the caller's.
    boost::asio::const_buffer table;
    query::ast::table_info info;
    time::interval_list ranges;
    // True for a statement without WHERE.
    query::conditional_expression where{true};
    symbol_tables symbols;
};

// Header, table, description, ranges, the condition, the symbol tables.
// Never fails on content; running out of memory throws.
serialized_payload serialize_as_payload(const delete_where & message);
std::tuple<boost::system::error_code, opaque_payload> serialize_as_payload(const delete_where & message,
                                                                           payload_buffers & buffers);

} // namespace yvo::protocol::ts
