#include "client/readers/owned_schema.hpp"

namespace yvo::client {
namespace {

void own_names(kernel::column_mapping & column, schema_strings & strings)
{
    column.name = strings.keep(column.name);
    column.symtable = strings.keep(column.symtable);
}

} // namespace

owned_schema::owned_schema(const kernel::ts_root & source) : _root{source}
{
    for (auto & column : _root.columns)
        own_names(column, _strings);
    if (!_root.aggregated) return;
    for (auto & column : _root.aggregated->partition_columns)
        own_names(column, _strings);
    for (auto & output : _root.aggregated->columns)
        own_names(output.column, _strings);
}

owned_schema & owned_schema::operator=(const owned_schema & other)
{
    if (this != &other) *this = owned_schema{other};
    return *this;
}

} // namespace yvo::client
