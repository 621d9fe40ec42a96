#include "query/executors/transactional_push.hpp"

#include "client/push/push_schemas.hpp"
#include "client/push/ts_batch_push.hpp"
#include "errors/api_exception.hpp"

#include <string_view>

namespace yvo::query {

yvo_error_t push_table_transactionally(client::node_client_base & client, const char * table,
                                       const yvo_exp_batch_push_table_data_t & data, error_trace & trace)
{
    const yvo_exp_batch_push_table_t pushed{table,
                                            data,
                                            nullptr,
                                            0,
                                            yvo_exp_batch_deduplication_mode_disabled,
                                            nullptr,
                                            0,
                                            yvo_exp_batch_creation_mode_t{}};
    const yvo_exp_batch_options_t options{yvo_exp_batch_push_transactional, yvo_exp_batch_push_flag_none};
    try {
        const yvo_error_t code = client::ts_batch_table_push(client, options, {&pushed, 1}, nullptr);
        // A column another client dropped meanwhile is named, as a push
        // through the flat interface names it.
        if (code == yvo_e_column_not_found) client::explain_missing_column(client, {&pushed, 1}, true);
        return code;
    } catch (const api_exception & e) {
        if (e.code() == yvo_e_transaction_partial_failure)
            trace.append_error(std::string_view{e.what()});
        else
            trace.append_error("could not push data: {}", e.what());
        return e.code();
    }
}

} // namespace yvo::query
