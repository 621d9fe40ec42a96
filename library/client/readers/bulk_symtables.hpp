#pragma once

// Whole symbol tables in and out of the cluster as one JSON document:
//   [{"symtable":"px","entries":[{"code":0,"symbol":"EURUSD"},...]},...]
// Export writes every symbol table one table's schema uses; import checks a
// whole document, tests every table it names for existence, and only then
// writes the tables that do not exist.

#include "client/readers/symbol_table_sets.hpp"
#include "records/entries/alias.hpp"
#include "records/tables/ts_root.hpp"

#include <yvo/error.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace yvo::client {

class node_client_base;

// The largest code a document may give (the cluster's own tables may hold
// larger ones).
inline constexpr std::int64_t max_document_code = 999'999;
// The longest symbol or symbol-table name a document may give, in bytes.
inline constexpr std::size_t max_document_text = 1024;

namespace detail {

struct symtable_entries
{
    sym::symbol_code_map by_symbol;
    sym::code_symbol_map by_code;
    std::int64_t max_code = -1;
};

using symtable_groups =
    std::unordered_map<std::string, symtable_entries, tools::string_hasher, tools::string_equal_to>;

// The symbol-table names of the schema's symbol columns, each once, in the
// order of first appearance.
std::vector<std::string> collect_symbol_tables(const kernel::ts_root & schema);

// Parses and checks a whole document into `groups`. The name checks of the
// flat interface throw api_exception with their messages.
yvo_error_t parse_bulk_symtables_json(std::span<const char> json, symtable_groups & groups);

// One pair of a table; repeating a pair changes nothing, a code or a symbol
// given twice with another partner is refused.
yvo_error_t add_symtable_entry(symtable_groups & groups, std::string name, std::int64_t code,
                               std::string symbol);

// Whether the table has an index entry.
yvo_error_t symtable_exists(node_client_base & handle, const std::string & name, bool & exists);

yvo_error_t validate_json_string_has_no_nulls(const std::string & text);
// No zero byte, at most 1024 bytes; the empty symbol passes.
yvo_error_t validate_symbol_value(const std::string & symbol);

} // namespace detail

// The document of every symbol table the table's schema (read from the
// cluster) uses, handed out through the handle: zero-terminated, `json_length`
// bytes without the zero.
yvo_error_t ts_bulk_symtables_export(node_client_base & handle, const yvo::alias<> & table,
                                     const char ** json, std::size_t * json_length);

// With `skip_existing` a table that exists is left out; otherwise it fails
// the import before anything is written.
yvo_error_t ts_bulk_symtables_import(node_client_base & handle, bool skip_existing,
                                     std::span<const char> json);

} // namespace yvo::client
