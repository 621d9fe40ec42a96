#pragma once

// Turns the strings of the pushed symbol columns into their symbol tables'
// codes, adding the strings a table does not know yet.

#include "client/push/symbol_codes.hpp"

#include <yvo/batch_push.h>

#include <functional>
#include <span>
#include <variant>

namespace yvo::client {

class node_client_base;

// A pushed column is a symbol column when its column schema names a symbol
// table. Whether any pushed column of a table with rows is one.
bool has_symbol_columns(std::span<const yvo_exp_batch_push_table_t> tables,
                        const yvo_exp_batch_push_table_schema_t * schemas);

// Returns the codes of every symbol column's rows, or the first failing
// code of a symbol table's resolution. Before a string is added, a handle
// that logs a user in asks `refused` whether the nodes refuse the push
// (sym::add_pending_symbols): yvo_e_access_denied then, nothing added.
std::variant<symbol_codes, yvo_error_t> resolve_symbols(node_client_base & handle,
                                                        std::span<const yvo_exp_batch_push_table_t> tables,
                                                        const yvo_exp_batch_push_table_schema_t * schemas,
                                                        const std::function<bool()> & refused);

} // namespace yvo::client
