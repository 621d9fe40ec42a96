#include "query/executors/transactional_push.hpp"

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
        return client::ts_batch_table_push(client, options, {&pushed, 1}, nullptr);
    } catch (const api_exception & e) {
        if (e.code() == yvo_e_transaction_partial_failure)
            trace.append_error(std::string_view{e.what()});
        else
            trace.append_error("could not push data: {}", e.what());
        return e.code();
    }
}

} // namespace yvo::query
