#pragma once

#include <yvo/batch_push.h>

#include <span>

namespace yvo::client {

class node_client_base;

// Creates each table whose `creation` asks for it and that does not exist,
// from its schema: `$timestamp` first, then the schema's columns by index.
yvo_error_t create_missing_tables(node_client_base & handle, std::span<const yvo_exp_batch_push_table_t> tables,
                                  const yvo_exp_batch_push_table_schema_t * schemas);

} // namespace yvo::client
