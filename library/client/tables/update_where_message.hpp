#pragma once

#include "client/tables/condition_message_fields.hpp"
#include "serialization/protocol/ts/row_update_number.hpp"

#include <tuple>
#include <unordered_map>

namespace yvo::protocol::ts {

// UPDATE ... WHERE: every node sets, in the rows within the ranges that
// satisfy the condition, each assigned column to the value its expression
// computes.
struct update_where
{
    static constexpr std::uint16_t number = update_where_number;
    static constexpr std::uint8_t format = 6;
    static constexpr std::uint64_t kind = payload_kind("ts::update_where");

    // The table name and its terminating zero; the bytes stay the caller's.
    boost::asio::const_buffer table;
    query::ast::table_info info;
    time::interval_list ranges;
    // True for a statement without WHERE.
    query::conditional_expression where{true};
    symbol_tables symbols;
    // The new value of each assigned column, by column index.
    std::unordered_map<kernel::ts_column_index, query::conditional_expression> assignments;
};

// Header, table, description, ranges, the condition, the symbol tables, the
// assignments (count, then per assignment the column index and its
// expression, in the map's order). Never fails on content; running out of
// memory throws.
serialized_payload serialize_as_payload(const update_where & message);
std::tuple<boost::system::error_code, opaque_payload> serialize_as_payload(const update_where & message,
                                                                           payload_buffers & buffers);

} // namespace yvo::protocol::ts
