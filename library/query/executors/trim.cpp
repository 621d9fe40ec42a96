#include "query/executors/trim.hpp"

#include "client/tables/ordered_batch.hpp"
#include "query/executors/table_counters.hpp"
#include "query/executors/unfinished_moves.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"

#include <algorithm>

namespace yvo::query {

yvo_error_t execute_trim::execute() const
{
    if (const yvo_error_t code = check_ring_run_inputs(request.transaction, request.tables); code != yvo_e_ok)
        return code;
    if (std::ranges::any_of(*request.tables,
                            [](const auto & entry) { return is_general_table(entry.second); }))
        return yvo_e_not_implemented;
    finish_unfinished_moves(client, *request.tables);
    const table_counters_run<2> run{
        .prepare =
            [&](client::batch_token & batch, const yvo::alias<> & table, const table_info & info) {
                protocol::ts::trim message;
                message.table = client::name_bytes(table.name);
                message.info = info.table_columns;
                message.ranges = request.ranges;
                return client::prepare_ordered_batch(batch, message);
            },
        .verb = "trim",
        .stop_at_any_code = true,
        .log_failed_status = false,
        .columns = {{{"count", yvo_query_result_count, [](const auto & c) { return c[0]; }},
                     {"bytes", yvo_query_result_int64, [](const auto & c) { return c[1]; }}}},
    };
    return run_table_counters(client, *request.transaction, *request.tables, run, results);
}

} // namespace yvo::query
