#include "query/prepare/register_target_table.hpp"

namespace yvo::query {

yvo_error_t register_target_table::execute()
{
    if (table_name.empty()) return yvo_e_invalid_argument;
    const yvo::alias<> alias = make_alias(table_name);
    insert_table_if_absent(prepared.tables, alias, table_origin::from);
    return yvo_e_ok;
}

} // namespace yvo::query
