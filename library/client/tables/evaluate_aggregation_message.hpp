#pragma once

// The aggregation request: one node computes the listed native functions over
// the table's rows inside the intervals that satisfy the three conditions,
// optionally per time bucket, and answers partial results (decoded by
// serialization/protocol/ts/aggregation_results.hpp).

#include "client/tables/condition_message_fields.hpp"
#include "language/parse/expression.hpp"
#include "language/parse/sort_order.hpp"
#include "records/tables/column_info.hpp"
#include "time/duration.hpp"

#include <array>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace yvo::protocol::ts {

// What one native function writes: its place among the outputs, its period
// in milliseconds and the column it reads.
struct aggregation_column
{
    std::uint64_t position = 0;
    std::uint64_t period = 0;
    kernel::column_info column;
};

// Sent in this order, so that the same request is always the same bytes.
using aggregation_list = std::vector<std::pair<query::native_function, aggregation_column>>;

// 2008-01-01T00:00:00Z in nanoseconds since the epoch: query times travel as
// their distance from it.
inline constexpr std::int64_t query_time_reference_ns = std::int64_t{13'879} * 86'400 * 1'000'000'000;

struct evaluate_aggregation
{
    static constexpr std::uint16_t number = 152;
    static constexpr std::uint8_t format = 3;
    static constexpr std::uint64_t kind = payload_kind("ts::evaluate_aggregation");

    // The table name and its terminating zero; the bytes stay the caller's.
    boost::asio::const_buffer table;
    query::ast::table_info info;
    time::interval_list intervals;
    std::uint64_t limit = 0;
    query::ast::sort_order order = query::ast::sort_order::asc;
    std::array<query::conditional_expression, 3> conditions{query::conditional_expression{true},
                                                            query::conditional_expression{true},
                                                            query::conditional_expression{true}};
    kernel::restriction restriction;
    aggregation_list aggregations;
    symbol_tables symbols;
    time::duration bucket_duration{};
    column_references column_names;
    // Nanoseconds since the epoch.
    std::int64_t query_time = 0;
};

// Header, table, description, intervals, the order byte then the row limit,
// the three conditions, the restriction, the functions (each with an empty
// parameter list and its output column), the symbol tables, the bucket
// duration, the column names and the query time (0x04 after the reference,
// 0x80 at or before it, then the distance). Never fails on content.
serialized_payload serialize_as_payload(const evaluate_aggregation & message);
std::tuple<boost::system::error_code, opaque_payload>
serialize_as_payload(const evaluate_aggregation & message, payload_buffers & buffers);

} // namespace yvo::protocol::ts
