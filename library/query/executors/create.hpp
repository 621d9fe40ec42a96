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
#include <string>

namespace yvo::query {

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
