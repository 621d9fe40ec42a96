#include "client/handle/node_client_base.hpp"
#include "client/readers/table_schema_lookup.hpp"

namespace yvo::client {

std::pair<owned_schema, yvo_error_t> node_client_base::ts_get_table_info(const yvo::alias<> & table,
                                                                         read_from_cache cached)
{
    return client::ts_get_table_info(*this, table, cached);
}

column_lookup_result node_client_base::ts_get_column_info(const yvo::alias<> & table, std::string_view column)
{
    return client::ts_get_column_info(*this, table, column);
}

yvo_error_t node_client_base::ts_remove_table_from_cache(const yvo::alias<> & table)
{
    return client::ts_remove_table_from_cache(*this, table);
}

} // namespace yvo::client
