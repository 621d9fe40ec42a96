#include "query/executors/repair.hpp"

#include "client/tables/ordered_batch.hpp"
#include "query/executors/table_counters.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"

namespace yvo::query {

yvo_error_t execute_repair::execute() const
{
    if (const yvo_error_t code = check_ring_run_inputs(request.transaction, request.tables); code != yvo_e_ok)
        return code;
    const table_counters_run<6> run{
        .prepare =
            [&](client::batch_token & batch, const yvo::alias<> & table, const table_info & info) {
                protocol::ts::repair message;
                message.table = client::name_bytes(table.name);
                message.info = info.table_columns;
                message.ranges = request.ranges;
                message.repair = static_cast<std::uint16_t>(request.mode);
                return client::prepare_ordered_batch(batch, message);
            },
        .verb = "repair",
        .stop_at_any_code = false,
        .log_failed_status = true,
        // The third counter is the nodes' own: it is not shown.
        .columns = {{{"count", yvo_query_result_count, [](const auto & c) { return c[0] + c[3]; }},
                     {"error count", yvo_query_result_count,
                      [](const auto & c) { return c[1] + c[4] + c[5]; }}}},
    };
    return run_table_counters(client, *request.transaction, *request.tables, run, results);
}

} // namespace yvo::query
