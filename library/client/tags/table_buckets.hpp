#pragma once

// The buckets a table's removal takes with it. They are entries named
// "..ts.<table>.bkt.<start>[suffix]", removed on every node by that prefix;
// but the buckets of a table named "<table>.bkt" or "<table>.bkt.<x>" (a
// quoted name) begin with the same text. When such a table exists, the
// table's own buckets are listed by the prefix and removed one by one by
// their names instead, and the other table's are left alone.

#include "records/entries/alias.hpp"

#include <yvo/error.h>

namespace yvo::client {

class node_client_base;

// Whether some entry of the cluster is a table whose buckets' names begin
// as `table`'s (records/entries/bucket_names.hpp, shares_ts_bucket_prefix).
// Asked of every node before anything is removed.
yvo_error_t find_bucket_prefix_sharers(node_client_base & handle, const alias<> & table, bool & shared);

// The table's own buckets, listed by their prefix on every node, each
// removed by its name on the node that owns it (a bucket already gone is
// no failure), and the marker of an unfinished move of them
// (client/tables/ttl_move.hpp). A failure may leave some of them removed.
yvo_error_t remove_own_buckets_by_name(node_client_base & handle, const alias<> & table);

} // namespace yvo::client
