#pragma once

#include "client/push/push_table_info.hpp"

#include <yvo/batch_push.h>

#include <optional>
#include <span>
#include <vector>

namespace yvo::client {

class node_client_base;

// Creates each table whose `creation` asks for it and that the push did not
// find, from its schema: `$timestamp` first, then the schema's columns by
// index. The created table is then read from the cluster and checked against
// the schema (another writer may have created it first, differently); what
// was read becomes the table's entry in `infos`. Throws api_exception when
// the table found does not fit the schema.
yvo_error_t create_missing_tables(node_client_base & handle,
                                  std::span<const yvo_exp_batch_push_table_t> tables,
                                  const yvo_exp_batch_push_table_schema_t * schemas,
                                  std::vector<std::optional<push_table_info>> & infos);

} // namespace yvo::client
