#pragma once

// Runs one prepared SELECT against the cluster and leaves what the nodes
// returned in the statement's intermediate results: one policy per table
// that requests columns, the work cut into batch tokens by load, every token
// sent to every node that owns its requests, the replies folded into the
// policies, then filed per table with their symbol codes resolved.

#include "client/handle/node_client_base.hpp"
#include "query/select/message_for_policy.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/select_requests.hpp"

#include <yvo/error.h>

namespace yvo::query {

class execute_select
{
  public:
    execute_select(client::node_client_base & client, const select_request & request,
                   intermediate_results & results)
        : client_{client}, request_{request}, results_{results}
    {
    }

    yvo_error_t execute();

    // What is pushed to the nodes. `ranges` is the statement's time ranges,
    // which an aggregation over time buckets may narrow.
    query_analysis analyze_and_prepare_for_query(time::interval_list & ranges) const;

  private:
    template <typename Policy> yvo_error_t execute_for_policy();
    template <typename Policies> yvo_error_t get_results(Policies & policies);
    template <typename Policies> void merge_passes(Policies & policies);
    // A read some node answered with more than the input buffer holds, asked
    // again from no row: each table's rows from the first to the last its
    // nodes hold, in pieces asked for apart, a piece whose answer does not
    // fit cut in two by time until it fits, the pieces that fit keeping their
    // rows (client/readers/oversize_answers.hpp).
    template <typename Policies, typename Builder>
    yvo_error_t read_in_fitting_pieces(Policies & policies, const time::interval_list & ranges,
                                       const table_extent_map & statistics, const Builder & builder);
    template <typename Policies> yvo_error_t transform_grouped_results(Policies & policies);
    // Symbol codes of the raw rows and of the result columns become their
    // symbols, with one resolution per symbol table.
    yvo_error_t resolve_symbols();

    client::node_client_base & client_;
    const select_request & request_;
    intermediate_results & results_;
};

} // namespace yvo::query
