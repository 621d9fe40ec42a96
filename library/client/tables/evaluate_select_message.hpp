#pragma once

#include "client/tables/condition_message_fields.hpp"
#include "language/parse/sort_order.hpp"

#include <tuple>

namespace yvo::protocol::ts {

// SELECT: every node reads the listed columns of the table's rows within the
// ranges that satisfy both conditions, under the restriction, at most `limit`
// rows (0: all) in `order`.
struct evaluate_select
{
    static constexpr std::uint16_t number = 151;
    static constexpr std::uint8_t format = 2;
    static constexpr std::uint64_t kind = payload_kind("ts::evaluate_select");

    // The table name and its terminating zero; the bytes stay the caller's.
    boost::asio::const_buffer table;
    query::ast::table_info info;
    time::interval_list ranges;
    std::uint64_t limit = 0;
    query::ast::sort_order order = query::ast::sort_order::asc;
    query::conditional_expression first_condition{true};
    query::conditional_expression second_condition{true};
    kernel::restriction restriction;
    // Ascending, without repeats.
    std::vector<kernel::ts_column_index> columns;
    symbol_tables symbols;
};

// Header, table, description, ranges, the order byte, then the row count
// (the reverse of their order in memory), both conditions, the restriction
// (type and column type bytes, column index, optional symbol table, the other
// columns as references), the columns (count, then 8 bytes each), the symbol
// tables. Never fails on content; running out of memory throws.
serialized_payload serialize_as_payload(const evaluate_select & message);
std::tuple<boost::system::error_code, opaque_payload> serialize_as_payload(const evaluate_select & message,
                                                                           payload_buffers & buffers);

} // namespace yvo::protocol::ts
