#pragma once

#include <yvo/batch_push.h>

#include <span>

namespace yvo::client {

class node_client_base;

// Writes the rows of many tables in one call. Invalid input is reported by
// throwing yvo::api_exception; transient cluster states come back as codes.
yvo_error_t ts_batch_table_push(node_client_base & handle, const yvo_exp_batch_options_t & options,
                                std::span<const yvo_exp_batch_push_table_t> tables,
                                const yvo_exp_batch_push_table_schema_t ** table_schemas);

// The same for tables given as Arrow C streams.
yvo_error_t ts_batch_arrow_stream_push(node_client_base & handle, const yvo_exp_batch_options_t & options,
                                       std::span<const yvo_exp_batch_push_arrow_t> tables,
                                       const yvo_exp_batch_push_table_schema_t ** table_schemas);

} // namespace yvo::client
