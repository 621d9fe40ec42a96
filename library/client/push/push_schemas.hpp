#pragma once

// The schemas of a push: one per pushed table, either the caller's (checked,
// and worked on as the library's own copy) or built from the tables the
// cluster holds. Every pushed column is checked against its table before any
// message is made, and the table information it was checked against is the
// one the whole push then uses: widths, indexes, symbol tables, flags and
// time to live all come from it, never from a second read.

#include "client/push/push_table_info.hpp"
#include "client/readers/table_cache_storage.hpp"
#include "client/readers/table_schema_types.hpp"
#include "client/requests/transaction_token.hpp"

#include <yvo/batch_push.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace yvo::client {

class node_client_base;

// Schemas built from the tables' information; owns every record and symbol
// table name its schemas point at. Column schemas built here have no name.
class retrieved_schemas
{
  public:
    retrieved_schemas() = default;
    retrieved_schemas(retrieved_schemas &&) noexcept = default;
    retrieved_schemas & operator=(retrieved_schemas &&) noexcept = default;

    void reserve(std::span<const yvo_exp_batch_push_table_t> tables, std::span<const push_table_info> infos);
    void fill(std::span<const yvo_exp_batch_push_table_t> tables, std::span<const push_table_info> infos);

    yvo_exp_batch_push_table_schema_t * schemas() noexcept { return schemas_.data(); }

  private:
    std::vector<yvo_exp_batch_push_table_schema_t> schemas_;
    std::vector<yvo_exp_batch_push_column_schema_t> columns_;
    std::vector<char> symtables_;
};

struct schemas_result_t
{
    // One per table; the library's own records (a copy of the caller's, or
    // the retrieved ones): later steps may write their time to live.
    yvo_exp_batch_push_table_schema_t * schemas = nullptr;
    std::optional<retrieved_schemas> retrieved;
    std::vector<yvo_exp_batch_push_table_schema_t> caller_copy;
    // One per table: the table its schema was checked against. None for a
    // table the push will create (filled once it is created) and for a
    // table that sends nothing.
    std::vector<std::optional<push_table_info>> tables;
};

// The tables' information, one per table in order: a failure is the first
// failing read's code.
std::variant<std::vector<push_table_info>, yvo_error_t>
fetch_tables_info(node_client_base & handle, transaction_token & token,
                  std::span<const yvo_exp_batch_push_table_t> tables);

// Throws api_exception on invalid schemas or columns that do not fit; returns
// the code of a failed read.
std::variant<schemas_result_t, yvo_error_t>
get_and_verify_schemas(node_client_base & handle, transaction_token & token,
                       std::span<const yvo_exp_batch_push_table_t> tables,
                       const yvo_exp_batch_push_table_schema_t ** table_schemas);

// Throws on the first pushed column that the table lacks or that does not fit.
// foreign_kinds, when given, holds one text per pushed column: empty for a
// column of a push type, else the name of the kind the caller gave, which no
// column takes (an Arrow int32, say): such a column never fits.
void verify_retrieved_schema(std::string_view table_name, const yvo_exp_batch_push_table_data_t & data,
                             const push_table_info & info, std::size_t table_index,
                             std::span<const std::string> foreign_kinds = {});

// A caller's schema of a table the push may create, against the existing
// table: shard size, time to live, then every column schema and the pushed
// columns. Throws on the first difference.
void verify_against_table(const yvo_exp_batch_push_table_t & table,
                          const yvo_exp_batch_push_table_schema_t & schema, const push_table_info & info,
                          std::size_t table_index);

// Replaces the time-to-live marker of each schema by its table's own time to
// live (milliseconds); writes only the given records. A table the push has
// not found gives `yvo_e_alias_not_found`.
yvo_error_t get_ttl(std::span<const std::optional<push_table_info>> tables,
                    yvo_exp_batch_push_table_schema_t * schemas);

// After a push failed with yvo_e_alias_not_found: throws api_exception with
// that code, naming the first missing table and, when the table was to be
// created, what creating it needs. Returns when no table is missing (any
// more).
void explain_missing_table(node_client_base & handle, std::span<const yvo_exp_batch_push_table_t> tables);

// After a push that the checks let through failed on a node with
// yvo_e_column_not_found (a RENAME or DROP COLUMN of another client between
// the check and the send): throws api_exception with that code and the
// message the checks give, naming the table and the column the table no
// longer has. When every pushed column is there, their numbers moved (a
// DROP COLUMN of a column before them): the message says so, and what is
// stored (`in_transaction`: nothing; otherwise what other nodes took).
void explain_missing_column(node_client_base & handle, std::span<const yvo_exp_batch_push_table_t> tables,
                            bool in_transaction);

// The definitions the handle keeps of the tables now, one a table (none for
// a table it keeps none of, or whose definition expired).
using kept_definitions = std::vector<std::shared_ptr<const table_cache_storage::table_info>>;
kept_definitions kept_definitions_of(node_client_base & handle,
                                     std::span<const yvo_exp_batch_push_table_t> tables);

// Reads the tables' definitions from the cluster (which the handle keeps from
// then on) and tells whether a pushed column is numbered otherwise there than
// in `kept`, or is gone, or `kept` lacks the table's: whether a push sent by
// `kept` may have been refused for numbers that moved.
bool pushed_columns_numbered_anew(node_client_base & handle,
                                  std::span<const yvo_exp_batch_push_table_t> tables,
                                  const kept_definitions & kept);

// The value that stands for the table's own time to live.
inline constexpr std::size_t ttl_marker = 9'223'372'036'854;

} // namespace yvo::client
