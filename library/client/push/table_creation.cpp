#include "client/push/table_creation.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/push/push_schemas.hpp"
#include "client/tables/tables_info.hpp"
#include "client/tables/ts_create.hpp"
#include "errors/result_code.hpp"
#include "records/entries/alias.hpp"

#include <yvo/ts.h>

#include <vector>

namespace yvo::client {

yvo_error_t create_missing_tables(node_client_base & handle,
                                  std::span<const yvo_exp_batch_push_table_t> tables,
                                  const yvo_exp_batch_push_table_schema_t * schemas,
                                  std::vector<std::optional<push_table_info>> & infos)
{
    for (std::size_t j = 0; j < tables.size(); ++j) {
        const auto & table = tables[j];
        if (table.creation == yvo_exp_batch_dont_create || infos[j]) continue;
        const auto alias = make_alias(table.name);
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
        if (const yvo_error_t created = ts_create(handle, alias, shard, ttl, columns, true);
            is_failure(created))
            return created;
        const auto [root, read] = handle.ts_get_table_info(alias, read_from_cache::no);
        if (is_failure(read)) return read;
        auto info = make_table_info(root.root());
        verify_against_table(table, schema, info, j);
        infos[j] = std::move(info);
    }
    return yvo_e_ok;
}

} // namespace yvo::client
