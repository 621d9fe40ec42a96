#pragma once

// Before a statement that compares the rows each bucket of its tables holds
// (DELETE ... WHERE DUPLICATE, TRIM TABLE) sends anything: a change of a
// table's time to live whose move of the rows is unfinished is finished
// first (client/tables/ttl_move.hpp), or the statement is refused. DELETE
// and UPDATE by range or condition meet every bucket of a shard as they are.

#include "client/handle/node_client_base.hpp"
#include "client/tables/ttl_move.hpp"
#include "query/statement/table_info.hpp"

namespace yvo::query {

// Throws api_exception, naming the table and what to run, when a move
// cannot be finished.
inline void finish_unfinished_moves(client::node_client_base & client, const table_map & tables)
{
    for (const auto & [table, info] : tables)
        (void)client::finish_unfinished_move(client, table);
}

} // namespace yvo::query
