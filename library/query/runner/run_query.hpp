#pragma once

#include "client/handle/node_client_base.hpp"
#include "language/parse/parsed_statement.hpp"
#include "query/runner/runner.hpp"
#include "query/statement/row_results.hpp"

#include <yvo/error.h>

namespace yvo::query {

// Routes a parsed statement by its kind: ORDERBOOK and SLIPPAGE to the
// order-book run on the client (the book straight into `rows`, or the
// slippage computed over it), every other kind to the runner, whose final
// rows go into `rows`. Adds no failure of its own.
yvo_error_t run_query(client::node_client_base & handle, runner & statement_runner, ast::parsed_statement & statement,
                      row_results & rows);

} // namespace yvo::query
