#pragma once

// What the timestamp and value selections share: the select request as they
// fill it, and the grouped run of a batch under their policy.

#include "client/readers/select_context.hpp"
#include "client/requests/batch_queuing.hpp"
#include "client/requests/batch_token.hpp"
#include "client/requests/grouped_requests.hpp"
#include "client/tables/evaluate_select_message.hpp"
#include "errors/map_error.hpp"

#include <boost/asio/buffer.hpp>

namespace yvo::client {

// The table name and its terminating zero; nothing for an empty name.
inline boost::asio::const_buffer table_name_bytes(const select_context & context)
{
    const auto & name = context.table.name;
    return name.empty() ? boost::asio::const_buffer{}
                        : boost::asio::const_buffer{name.c_str(), name.size() + 1};
}

// Every row of the listed columns in `intervals` that satisfies `where`: no
// limit, ascending, no PREWHERE, no restriction, the symbol tables the
// context's WHERE reads as texts.
inline protocol::ts::evaluate_select make_select_message(const select_context & context,
                                                         const time::interval_list & intervals,
                                                         query::conditional_expression where)
{
    protocol::ts::evaluate_select message;
    message.table = table_name_bytes(context);
    message.info = context.info;
    message.ranges = intervals;
    message.second_condition = std::move(where);
    message.columns = context.column_indexes;
    message.symbols = context.sent_symbols;
    return message;
}

// Queues the token's ordered batch per node, hands the groups to
// `grouped(token)` (which may add to them) and runs them; both failures count
// as the client's own (local system).
template <typename Handle, typename Policy, typename Grouped>
yvo_error_t run_select_batch(Handle & handle, batch_token & token, Policy & policy, Grouped && grouped)
{
    if (const auto error = queue_operations_grouped(token.ordered_batch, token, on_error_behaviour::stop))
        return map_error(error, yvo_e_origin_system_local);
    grouped(token);
    return map_error(run_requests_grouped(handle, token, policy), yvo_e_origin_system_local);
}

template <typename Handle, typename Policy>
yvo_error_t run_select_batch(Handle & handle, batch_token & token, Policy & policy)
{
    return run_select_batch(handle, token, policy, [](batch_token &) {});
}

} // namespace yvo::client
