#pragma once

// Symbol codes read as their texts before several tables' groups meet: each
// table numbers its symbols in its own symbol table, so a code means nothing
// beside another table's codes, and the groups and aggregates of a symbol
// column merge by text, as a STRING column's do.

#include "client/handle/node_client_base.hpp"
#include "client/readers/symbol_table_sets.hpp"
#include "query_results/group_by/merged_keys.hpp"
#include "records/aggregation/partial_result.hpp"

#include <yvo/error.h>

#include <functional>
#include <map>
#include <string>

namespace yvo::query {

// The codes to read, by symbol table name.
using pending_symbol_codes = std::map<std::string, client::sym::code_set, std::less<>>;
// Their texts, by symbol table name.
using symbol_texts_by_table = std::map<std::string, symbol_code_texts, std::less<>>;

// Adds the codes an aggregate of a symbol column holds (its chosen value, its
// first and last, the values it counts or gathers); the NULL code is none.
void add_aggregate_codes(const aggregation::partial_result & result, client::sym::code_set & codes);

// Reads the texts of `pending`, one request per symbol table. A code that
// its table does not hold reads as no text (logged), as it does in a
// table's own rows; a failure of a read is returned, with the texts read
// before it kept.
yvo_error_t read_symbol_texts(client::node_client_base & client, const pending_symbol_codes & pending,
                              symbol_texts_by_table & texts);

// The aggregate with its codes replaced by their texts, in the forms a
// STRING column's aggregates take (a code without a text is no value).
aggregation::partial_result aggregate_of_texts(const aggregation::partial_result & result,
                                               const symbol_code_texts & texts);

} // namespace yvo::query
