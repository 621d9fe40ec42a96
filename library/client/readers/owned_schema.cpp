#include "client/readers/owned_schema.hpp"

namespace yvo::client {
namespace {

void own_names(kernel::column_mapping & column, schema_strings & strings)
{
    column.name = strings.keep(column.name);
    column.symtable = strings.keep(column.symtable);
}

} // namespace

owned_schema::owned_schema(const kernel::ts_root & source) : root_{source}
{
    for (auto & column : root_.columns)
        own_names(column, strings_);
    if (!root_.aggregated) return;
    for (auto & column : root_.aggregated->partition_columns)
        own_names(column, strings_);
    for (auto & output : root_.aggregated->columns)
        own_names(output.column, strings_);
}

owned_schema & owned_schema::operator=(const owned_schema & other)
{
    if (this != &other) *this = owned_schema{other};
    return *this;
}

} // namespace yvo::client
