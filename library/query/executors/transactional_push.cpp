#include "query/executors/transactional_push.hpp"

#include "client/push/ts_batch_push.hpp"

namespace yvo::query {

yvo_error_t push_table_transactionally(client::node_client_base & client, const char * table,
                                       const yvo_exp_batch_push_table_data_t & data)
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
    return client::ts_batch_table_push(client, options, {&pushed, 1}, nullptr);
}

} // namespace yvo::query
