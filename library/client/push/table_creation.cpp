#include "client/push/table_creation.hpp"

#include "client/errors/api_exception.hpp"
#include "client/errors/result_code.hpp"
#include "client/handle/node_client_base.hpp"
#include "util/alias.hpp"

namespace yvo::client {

yvo_error_t create_missing_tables(node_client_base & handle, std::span<const yvo_exp_batch_push_table_t> tables,
                                  const yvo_exp_batch_push_table_schema_t *)
{
    for (const auto & table : tables) {
        if (table.creation == yvo_exp_batch_dont_create) continue;
        const auto [root, read] = handle.ts_get_table_info(make_alias(table.name), read_from_cache::yes);
        if (!is_failure(read)) continue;
        throw api_exception(yvo_e_not_implemented, log::level::error,
                            "Table '{}' does not exist and table creation is not available", table.name);
    }
    return yvo_e_ok;
}

} // namespace yvo::client
