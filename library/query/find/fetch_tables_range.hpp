#pragma once

// Before a SELECT runs, every node is asked for each table's first and last
// `$timestamp` and its shard starts; the answers give each table an
// estimated extent (the smallest interval covering every node's
// [first, last + 1 ns)) and the union of the shard lists. An estimate is an
// optimisation: a failed run is logged and the statement goes on without.

#include "client/handle/node_client_base.hpp"
#include "client/handle/perf_tracker.hpp"
#include "client/requests/batch_token.hpp"
#include "client/tables/table_range_requests.hpp"
#include "language/parse/expression.hpp"
#include "query/statement/prerequest.hpp"
#include "serialization/chord/carrier.hpp"
#include "serialization/protocol/ts/aggregation_results.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/error.h>

#include <boost/system/error_code.hpp>
#include <tl/expected.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace yvo::query {

using client::aggregation_request_tag;

using range_table_list = std::vector<yvo::alias<>>;

// Every table of `tables` whose name does not begin with '$' goes to
// `tables_out`, and its two requests (aggregation, then shard list) to the
// token's ordered batch, one per ring node. Returns the first failure with
// severity bits (an empty or broken ring: yvo_e_unstable_cluster).
yvo_error_t create_range_messages(client::batch_token & token, range_table_list & tables_out,
                                  const table_map & tables);

// Folds the replies of the nodes; each node's replies arrive on the thread
// that received them, beside other nodes'.
struct fetch_tables_range_policy
{
    fetch_tables_range_policy(client::perf_tracker * tracker, const range_table_list & tables);

    boost::system::error_code on_success(const client::aliased_batch & batch,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer & payload);

    // The one timestamp a reply holds for `function`: present, without
    // group key, one entry, a timestamp data point; else element not found.
    static tl::expected<yvo::timespec, yvo_error_t>
    extract_value(const native_function & function, const protocol::ts::evaluate_aggregation_result & result);

    client::perf_tracker * tracker;
    native_function first;
    native_function last;
    const range_table_list * tables;
    // By table name; every entry made before the run, none added during it.
    std::mutex stats_lock;
    std::map<std::string, table_extent, std::less<>> stats;

  private:
    boost::system::error_code fold_extent(const std::string & table, serialization::read_view content);
    boost::system::error_code fold_shards(const std::string & table, serialization::read_view content);
};

class fetch_tables_range
{
  public:
    fetch_tables_range(client::node_client_base & client, prerequest & prepared)
        : client_{client}, prepared_{prepared}
    {
    }

    yvo_error_t execute();

  private:
    client::node_client_base & client_;
    prerequest & prepared_;
};

} // namespace yvo::query
