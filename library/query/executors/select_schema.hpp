#pragma once

// CREATE TABLE ... AS SELECT, first step: the SELECT is prepared (never run)
// and the columns its result would have become the new table's column
// list, stored in the statement's intermediate results for execute_create.

#include "client/handle/node_client_base.hpp"
#include "query/statement/definition_requests.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/error.h>
#include <yvo/query_result.h>

#include <optional>

namespace yvo::query {

// The column type a result value kind is stored as in a new table; nothing
// for the kinds a table column cannot hold (none and the arrays).
std::optional<kernel::column_type> column_type_of_result(yvo_query_result_value_type_t kind) noexcept;

struct execute_select_schema
{
    client::node_client_base & client;
    create_select_request & request;
    intermediate_results & results;

    // The preparation's code when the SELECT cannot be prepared (its
    // messages stay its own), yvo_e_invalid_argument when its kinds cannot
    // be derived. A SELECT without output columns, or one of a kind no
    // table column holds, throws api_exception (yvo_e_invalid_query,
    // yvo_e_not_implemented).
    yvo_error_t execute();
};

} // namespace yvo::query
