#pragma once

// SHOW TABLE t: one row per column of each named table, read afresh from
// the cluster: "$table", "column", "type", "no.", "shard size", "ttl",
// "symbol table", and "has $timestamp" ("yes" or "no", which the shard size
// cannot tell). An aggregated table lists the columns of its aggregation.

#include "client/handle/node_client_base.hpp"
#include "query/statement/admin_requests.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <string_view>

namespace yvo::query {

// "double", "blob", "int64", "timestamp", "string", "symbol"; "unknown" for
// any other byte.
std::string_view column_type_name(std::uint8_t type) noexcept;

struct execute_show_table
{
    client::node_client_base & client;
    const show_table_request & request;
    intermediate_results & results;

    yvo_error_t execute();
};

} // namespace yvo::query
