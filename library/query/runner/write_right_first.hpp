#pragma once

// INSERT ... VALUES and IMPORT refuse what they write (a column the file or
// the table lacks, a value or a cell of another type, a row time no table
// holds) before any row goes out. For a user who may not write the table at
// all, that refusal is not the answer: the statement is refused for the
// right, as it would be once its push went out, and says so. The nodes are
// asked only then, so that a statement that writes costs nothing more.
// INSERT ... SELECT writes through the push, which asks the same itself.

#include "client/handle/node_client_base.hpp"
#include "language/parse/data_statements.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/error.h>

namespace yvo::query {

// The run's answer: yvo_e_access_denied, with the statement's own messages
// dropped, when `code` refuses what the statement writes and the nodes
// refuse the user's writes into its table; `code` otherwise.
yvo_error_t write_right_first(client::node_client_base & handle, const ast::parsed_insert_table & statement,
                              intermediate_results & results, yvo_error_t code);
yvo_error_t write_right_first(client::node_client_base & handle, const ast::parsed_import_table & statement,
                              intermediate_results & results, yvo_error_t code);

// Statements of every other kind keep their answer.
template <typename Statement>
yvo_error_t write_right_first(client::node_client_base &, const Statement &, intermediate_results &,
                              yvo_error_t code) noexcept
{
    return code;
}

} // namespace yvo::query
