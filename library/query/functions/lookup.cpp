#include "query/functions/lookup.hpp"

#include "client/requests/batch_policies.hpp"
#include "client/requests/batch_queuing.hpp"
#include "client/requests/grouped_requests.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "network/client.hpp"
#include "query/functions/alias_col_index.hpp"

namespace yvo::query {

std::pair<yvo_error_t, std::shared_ptr<timestamped_column>>
apply_lookup(error_trace & trace, const lookup & node, client::node_client_base & handle,
             const client::transaction_token & token, const timestamped_column & key)
{
    if (key.size() == 0)
        return {yvo_e_ok,
                std::make_shared<timestamped_column>(yvo_query_result_string, aggregation_type::none)};

    const alias_col_index index{key};
    // The operations point into the index's names, which outlive the run.
    std::vector<yvo_operation_t> operations(index.aliases.size());
    for (std::size_t i = 0; i < operations.size(); ++i) {
        operations[i].type = yvo_op_get_entry;
        operations[i].alias = index.aliases[i].c_str();
        operations[i].error = yvo_e_uninitialized;
    }

    client::batch_token batch{token};
    if (const auto error = client::queue_operations_grouped(operations, chord::carrier_type::none, batch,
                                                            client::on_error_behaviour::skip)) {
        const yvo_error_t code = client::map_error(error, yvo_e_origin_system_local);
        if (client::is_failure(code)) return {code, nullptr};
    }
    client::update_results_batch_policy policy{handle.perf(), handle.objects(), operations};
    if (const auto error = client::run_requests_grouped(handle, batch, policy)) {
        if (handle.valid() && !operations.empty()) handle.objects().release(operations.data());
        return {client::map_error(error, yvo_e_origin_system_local), nullptr};
    }

    const kernel::column_type type = node.type == no_column_type ? kernel::column_type::string : node.type;
    auto converted = index.convert_results(trace, type, key, operations).second;
    if (handle.valid() && !operations.empty()) handle.objects().release(operations.data());
    return {yvo_e_ok, std::move(converted)};
}

} // namespace yvo::query
