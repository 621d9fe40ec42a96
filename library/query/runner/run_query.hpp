#pragma once

#include "client/handle/node_client_base.hpp"
#include "language/parse/parsed_statement.hpp"
#include "query/runner/runner.hpp"
#include "query/statement/row_results.hpp"

#include <yvo/error.h>

namespace yvo::query {

// Runs a parsed statement of any kind through the runner, whose final rows
// go into `rows` (those of ORDERBOOK and SLIPPAGE as their executor built
// them). Adds no failure of its own, but for a write refused for what it
// holds by a user who may not write its table (write_right_first.hpp).
yvo_error_t run_query(client::node_client_base & handle, runner & statement_runner,
                      ast::parsed_statement & statement, row_results & rows);

} // namespace yvo::query
