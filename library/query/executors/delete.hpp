#pragma once

// DELETE: for each table in turn, every node of the ring receives one
// message naming the table, its time ranges and what to remove (all rows,
// the rows that satisfy the condition, or the duplicate rows) and removes
// what it holds. There is no transaction: a failure on a later table leaves
// the earlier tables' rows removed, which the result lists per table.

#include "client/handle/node_client_base.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/maintenance_requests.hpp"

#include <yvo/error.h>

#include <cstddef>

namespace yvo::query {

struct execute_delete
{
    client::node_client_base & client;
    delete_request & request;
    intermediate_results & results;

    yvo_error_t execute() const;
};

namespace detail {

// When the table at `position` failed with `code` and others came before
// it: a result of one row per table ("table", "return code": 0 before it,
// `code` for it, yvo_e_skipped after it) and yvo_e_partial_failure. Else
// `code`, with nothing declared.
yvo_error_t create_delete_partial_error_result(intermediate_results & results, const delete_request & request,
                                               std::size_t position, yvo_error_t code);

} // namespace detail

} // namespace yvo::query
