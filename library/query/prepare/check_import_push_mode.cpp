#include "query/prepare/check_import_push_mode.hpp"

namespace yvo::query {

yvo_error_t check_import_push_mode::execute()
{
    switch (statement.push_mode) {
    case yvo_exp_batch_push_transactional:
        prepared.errors.append_error(
            "Transactional IMPORT push mode is not supported. Use FAST or ASYNC instead.");
        return yvo_e_invalid_argument;
    case yvo_exp_batch_push_truncate:
        prepared.errors.append_error(
            "Truncate IMPORT push mode is not supported. Use FAST or ASYNC instead.");
        return yvo_e_invalid_argument;
    default:
        return yvo_e_ok;
    }
}

} // namespace yvo::query
