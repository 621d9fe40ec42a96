#include "client/tables/aggregated_ttl.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/tables/definition_change.hpp"
#include "client/tables/table_range_requests.hpp"
#include "client/tables/ts_timestamps.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"

#include <fmt/format.h>

namespace yvo::client {

outcome check_aggregated_ttl_change(node_client_base & handle, const alias<> & table,
                                    std::chrono::seconds ttl)
{
    const auto schema = read_definition(handle, table);
    if (!schema || !(*schema)->aggregated || (*schema)->ttl == ttl) return outcome::done();
    const std::int64_t held = (*schema)->ttl.count();
    transaction_token token;
    if (const yvo_error_t made =
            handle.initialize_token(token, table.id, ring_mapping::cached, uuid_generation::none);
        is_failure(made))
        return outcome::not_done(made);
    timestamp_set times;
    // An aggregated table's window starts none before 1970.
    const time::interval_list ranges{whole_time_axis};
    if (const yvo_error_t read = ts_get_timestamps(handle, times, token, table, {}, ranges); is_failure(read))
        return outcome::not_done(
            read, fmt::format("Could not tell whether aggregated table '{}' holds rows, which would keep its "
                              "time to live of {} s ({}): nothing was changed.",
                              table.name, held, error_string(read)));
    if (times.empty()) return outcome::done();
    return outcome::not_done(
        yvo_e_operation_not_permitted,
        fmt::format("Aggregated table '{}' holds {} rows, which its window made of the rows pushed into it: "
                    "they lie in the bucket its time to live of {} s names and cannot be moved to the one "
                    "{} s names. Its time to live stays {} s; nothing was changed. Set the time to live of "
                    "an aggregated table before rows are pushed into it, or make the table again with the "
                    "one it needs (DROP TABLE, then CREATE AGGREGATED TABLE ... TTL = {}s), which computes "
                    "its rows anew from the rows pushed after.",
                    table.name, times.size(), held, ttl.count(), held, ttl.count()));
}

} // namespace yvo::client
