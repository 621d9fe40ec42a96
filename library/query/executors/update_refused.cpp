#include "query/executors/update_refused.hpp"

#include "client/requests/transaction_token.hpp"
#include "client/tables/update_where_message.hpp"
#include "errors/result_code.hpp"
#include "log/emit_caught.hpp"
#include "query/executors/table_batch.hpp"
#include "time/day_clock.hpp"

namespace yvo::query {

bool update_refused(client::node_client_base & client, const table_map & tables,
                    const yvo::alias<> & first) noexcept
{
    if (!client.security_material_store().snapshot()->has_user()) return false;
    try {
        client::transaction_token token;
        if (client::is_failure(client.initialize_token(token, yvo::id{}, client::ring_mapping::cached,
                                                       client::uuid_generation::generate)))
            return false;
        client::transaction<client::node_client_base> probe{client, std::move(token)};
        const yvo::timespec now = time::second_clock::now();
        yvo_error_t answer = yvo_e_ok;
        for (auto at = tables.lower_bound(first); at != tables.end(); ++at) {
            const auto & [table, info] = *at;
            protocol::ts::update_where message;
            message.table = client::name_bytes(table.name);
            message.info = info.table_columns;
            message.ranges.push_back({now, now});
            client::batch_token batch{probe.token()};
            if (client::prepare_ordered_batch(batch, message) != yvo_e_ok) break;
            if (client::queue_operations_grouped(batch.ordered_batch, batch,
                                                 client::on_error_behaviour::stop))
                break;
            client::ts_erase_range_batch_policy policy{&client.perf(), probe};
            answer = client.invalidate_on_error(client::run_requests_grouped(client, batch, policy));
            if (answer != yvo_e_ok) break;
        }
        // Nothing of it may stand, whatever the nodes answered.
        (void)probe.finalize(yvo_e_interrupted);
        return answer == yvo_e_access_denied;
    } catch (...) {
        log::emit_caught(log::level::warning, "the question whether the user may update the tables");
        return false;
    }
}

} // namespace yvo::query
