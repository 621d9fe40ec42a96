#pragma once

// What the range estimation before a SELECT asks of every node for one
// table: the first and last `$timestamp` over the whole time axis (one
// aggregation request) and the shard starts (one listing), queued into a
// token's ordered batch under tags that name the table.

#include "client/requests/batch_token.hpp"
#include "language/parse/expression.hpp"
#include "serialization/protocol/ts/table_description.hpp"
#include "time/interval.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <string>

namespace yvo::client {

// 1970-01-01 to 5000-01-01: the whole time axis a table can hold.
inline constexpr time::interval whole_time_axis{{0, 0}, {95'617'584'000, 0}};

// Bit 31 of a request's tag marks the aggregation request; the bits below
// are the table's place in the caller's list.
inline constexpr std::uint64_t aggregation_request_tag = 0x8000'0000;

// first($timestamp) or last($timestamp), unqualified.
query::native_function timestamp_function(aggregation_type type);

// One aggregation request per node of the token's ring snapshot (tag
// `index` | aggregation_request_tag), then one shard listing per node (tag
// `index`). The name's bytes must live until the batch has run. Returns the
// first failure with severity bits (an empty or broken ring: unstable
// cluster).
yvo_error_t queue_table_range_requests(batch_token & token, const std::string & table,
                                       const query::ast::table_info & info, std::uint64_t index);

} // namespace yvo::client
