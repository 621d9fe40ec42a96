#pragma once

// ORDERBOOK and SLIPPAGE run on the client, without a statement runner: the
// book is built from the order events the statement selects, and slippage is
// computed over the book.

#include "client/handle/node_client_base.hpp"
#include "language/parse/order_book_statements.hpp"
#include "query/runner/row_results.hpp"

#include <yvo/error.h>

#include <utility>

namespace yvo::query {

// Builds the book into `rows`. Until the order-book run is built:
// yvo_e_not_implemented, `rows` untouched.
yvo_error_t run_orderbook_query(client::node_client_base & client, ast::parsed_orderbook & statement, row_results & rows);

// The slippage of an order of `amount` on `side` over the book's rows. Until
// it is built: yvo_e_not_implemented and no rows.
std::pair<yvo_error_t, row_results> compute_slippage(const row_results & book, finance::order_side side, double amount);

} // namespace yvo::query
