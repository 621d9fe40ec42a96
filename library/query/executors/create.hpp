#pragma once

// CREATE TABLE: checks the definition, creates the table, and attaches its
// tags in the same transaction when the statement names any. CREATE TABLE
// AS SELECT hands the request it derived from its SELECT to the same
// executor, with the column list execute_select_schema left in the results.

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction.hpp"
#include "query/statement/definition_requests.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/error.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace yvo::query {

// The names a creation makes, checked as the flat interface checks a name
// it is given (records/entries/name_checks.hpp), before anything is sent:
// the table's and each tag's as entry names (at most 1024 bytes, not
// beginning with ".."), each column's and symbol table's within the 1024
// bytes a reader of the table takes. Throws api_exception.
void check_created_names(const yvo::alias<> & table, std::span<const kernel::column_description> columns,
                         const alias_list & tags);
// The column names alone (ALTER TABLE ADD; RENAME COLUMN's new names).
void check_created_column_name(std::string_view name);

// The end of a statement's own transaction: rolled back when `error` is not
// 0 or nothing was touched, else committed (in one phase for one entry). A
// commit that a node has not confirmed is described in `trace`.
yvo_error_t close_statement_transaction(client::transaction<client::node_client_base> & txn,
                                        yvo_error_t error, error_trace & trace);

struct execute_create
{
    client::node_client_base & client;
    create_request * request;
    // Present for CREATE TABLE AS SELECT only.
    create_select_request * select;
    intermediate_results & results;

    yvo_error_t execute();

  private:
    yvo_error_t create_table(const create_request & definition);
};

} // namespace yvo::query
