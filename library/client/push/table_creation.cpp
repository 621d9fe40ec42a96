#include "client/push/table_creation.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/tables/ts_create.hpp"
#include "errors/result_code.hpp"
#include "records/entries/alias.hpp"

#include <yvo/ts.h>

#include <vector>

namespace yvo::client {

yvo_error_t create_missing_tables(node_client_base & handle, std::span<const yvo_exp_batch_push_table_t> tables,
                                  const yvo_exp_batch_push_table_schema_t * schemas)
{
    for (std::size_t j = 0; j < tables.size(); ++j) {
        const auto & table = tables[j];
        if (table.creation == yvo_exp_batch_dont_create) continue;
        const auto alias = make_alias(table.name);
        const auto [root, read] = handle.ts_get_table_info(alias, read_from_cache::yes);
        // Whatever the read's failure, the table is taken as missing.
        if (!is_failure(read)) continue;
        const auto & schema = schemas[j];
        // `$timestamp` first, then each column at the place its index gives.
        std::vector<yvo_ts_column_info_ex_t> columns(schema.column_count + 1);
        columns[0] = {"$timestamp", yvo_ts_column_timestamp, nullptr};
        for (std::size_t c = 0; c < schema.column_count; ++c) {
            const auto & column = schema.columns[c];
            columns[column.index + 1] = {column.name, column.column_type, column.symtable};
        }
        // The schema's time to live is in milliseconds; tables keep seconds.
        const auto ttl = std::chrono::seconds{static_cast<std::int64_t>(schema.ttl) / 1000};
        const auto shard = std::chrono::milliseconds{static_cast<std::int64_t>(schema.shard_size)};
        if (const yvo_error_t created = ts_create(handle, alias, shard, ttl, columns, true); is_failure(created))
            return created;
    }
    return yvo_e_ok;
}

} // namespace yvo::client
