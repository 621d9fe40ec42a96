#pragma once

#include <yvo/batch_push.h>

#include <span>

namespace yvo::client {

class node_client_base;
class arrow_push_tables;

// Whether a push of these options is one transaction: a node's refusal
// then leaves nothing of it stored.
inline bool pushes_in_transaction(const yvo_exp_batch_options_t & options) noexcept
{
    return options.mode == yvo_exp_batch_push_transactional || options.mode == yvo_exp_batch_push_truncate;
}

// Writes the rows of many tables in one call. Invalid input is reported by
// throwing yvo::api_exception; transient cluster states come back as codes.
yvo_error_t ts_batch_table_push(node_client_base & handle, const yvo_exp_batch_options_t & options,
                                std::span<const yvo_exp_batch_push_table_t> tables,
                                const yvo_exp_batch_push_table_schema_t ** table_schemas);

// The same for tables given as Arrow C streams; the streams are taken over
// (moved out of the records) whatever the outcome.
yvo_error_t ts_batch_arrow_stream_push(node_client_base & handle, const yvo_exp_batch_options_t & options,
                                       std::span<const yvo_exp_batch_push_arrow_t> tables,
                                       const yvo_exp_batch_push_table_schema_t ** table_schemas);

// The same for streams already taken over: read on the first call, so that a
// retry pushes the rows the first call read.
yvo_error_t ts_batch_arrow_stream_push(node_client_base & handle, const yvo_exp_batch_options_t & options,
                                       arrow_push_tables & tables,
                                       const yvo_exp_batch_push_table_schema_t ** table_schemas);

} // namespace yvo::client
