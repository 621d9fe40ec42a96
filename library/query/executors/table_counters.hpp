#pragma once

// The statements that send one message per table to every node of the ring
// and read back a few counters per table (TRIM TABLE, REPAIR): the requests
// of the t-th table carry the internal client IDs t x R to t x R + R - 1 on
// a ring of R nodes, and each node's counters of a table are added up.

#include "client/handle/node_client_base.hpp"
#include "client/requests/batch_token.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/table_info.hpp"
#include "serialization/chord/carrier.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/query_result.h>

#include <boost/system/error_code.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

namespace yvo::query {

// Folds the nodes' replies of one run: N LEB128 counters per reply, added
// per table (wrapping). Every reply of every node counts: a table's figures
// are the cluster's, not the first node's.
template <std::size_t N> class table_counters_policy
{
  public:
    using counters = std::array<std::uint64_t, N>;

    // `log_failed_status`: a reply with a failed status is logged with its
    // table's name before it fails the node.
    table_counters_policy(const table_map & tables, std::size_t ring_size, bool log_failed_status)
        : tables_{tables}, ring_size_{ring_size}, log_failed_status_{log_failed_status}, sums_(tables.size()),
          seen_(tables.size(), false)
    {
    }

    boost::system::error_code on_success(const client::aliased_batch & batch,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer & data);

    // Per table in map order, once the run is over: whether a node answered
    // for it, and its sums.
    const std::vector<counters> & sums() const noexcept { return sums_; }
    bool answered(std::size_t table) const noexcept { return seen_[table]; }

  private:
    const table_map & tables_;
    std::size_t ring_size_;
    bool log_failed_status_;
    std::mutex mutex_;
    std::vector<counters> sums_;
    std::vector<bool> seen_;
};

// Decodes N LEB128 counters from the front of a reply; bytes after them are
// ignored. A reply that ends early is serialization error 2.
template <std::size_t N>
boost::system::error_code decode_table_counters(boost::asio::const_buffer content,
                                                std::array<std::uint64_t, N> & out);

// Checks the token and the table map: yvo_e_internal_local when either is
// missing or the token is not complete.
yvo_error_t check_ring_run_inputs(const client::transaction_token * token, const table_map * tables);

// One shown column of a table's counters.
template <std::size_t N> struct counter_column
{
    std::string_view name;
    yvo_query_result_value_type_t kind;
    std::uint64_t (*value)(const std::array<std::uint64_t, N> & counters);
};

// How a statement of this family runs.
template <std::size_t N> struct table_counters_run
{
    // Stages a table's requests into the token.
    std::function<yvo_error_t(client::batch_token &, const yvo::alias<> &, const table_info &)> prepare;
    // "Could not prepare batch to {} table '{}'." names the statement so.
    std::string_view verb;
    // TRIM stops at any code other than 0, REPAIR only at failures.
    bool stop_at_any_code;
    bool log_failed_status;
    std::array<counter_column<N>, 2> columns;
};

// Prepares every table's requests (nothing is sent when one cannot be), runs
// them on the ring, and gives each table that a node answered for one row
// in each of the two columns.
template <std::size_t N>
yvo_error_t run_table_counters(client::node_client_base & client, const client::transaction_token & token,
                               const table_map & tables, const table_counters_run<N> & run,
                               intermediate_results & results);

extern template class table_counters_policy<2>;
extern template class table_counters_policy<6>;

} // namespace yvo::query
