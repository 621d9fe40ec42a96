#pragma once

// Before a SELECT with a LOOKBACK duration reads its ranges, the nodes are
// asked, per range and table, for the last value of every function the
// statement needs of the table over the LOOKBACK window that ends where the
// range starts. What they answer is kept per table and function, one partial
// result per reply, for the ASOF merge of the finalization to choose from;
// neither the ranges nor the SELECT's own batches change.

#include "client/handle/node_client_base.hpp"
#include "client/requests/batch_token.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/select_requests.hpp"
#include "serialization/chord/carrier.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/error.h>

#include <boost/system/error_code.hpp>

#include <mutex>
#include <vector>

namespace yvo::query {

namespace detail {

using lookback_alias_list = std::vector<yvo::alias<>>;

// Folds each node's replies into the look-back store of the results. The
// store has no lock of its own and nodes answer on different threads: one
// mutex covers the whole fold of a node's replies, so the replies of one
// node land together and never between another node's.
class resolve_lookback_policy
{
  public:
    resolve_lookback_policy(client::perf_tracker & tracker, intermediate_results & results,
                            const lookback_alias_list & aliases) noexcept
        : tracker_{tracker}, results_{results}, aliases_{aliases}
    {
    }

    // Each reply's request id is its table's position in `aliases`. A reply
    // "not found" is skipped; any other failure, an id out of range, an
    // undecodable payload or an invalid partial result ends the fold with
    // its error, what was folded before it staying.
    boost::system::error_code on_success(const client::aliased_batch & batch,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer & buffer);

  private:
    boost::system::error_code fold(const chord::chord_carrier_reply & reply);

    client::perf_tracker & tracker_;
    intermediate_results & results_;
    const lookback_alias_list & aliases_;
    std::mutex mutex_;
};

} // namespace detail

class resolve_lookback
{
  public:
    resolve_lookback(client::node_client_base & client, const select_request & request,
                     intermediate_results & results) noexcept
        : client_{client}, request_{request}, results_{results}
    {
    }

    // 0 when the statement has no LOOKBACK or every node answered; else the
    // first failure with severity bits.
    yvo_error_t execute();

  private:
    client::node_client_base & client_;
    const select_request & request_;
    intermediate_results & results_;
};

} // namespace yvo::query
