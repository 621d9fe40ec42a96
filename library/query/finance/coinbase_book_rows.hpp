#pragma once

// The Coinbase book written as result rows: "$timestamp", "price", "amount",
// "side", one block of cells per side (or per TOP pair).

#include "query/finance/coinbase_engine.hpp"
#include "query/finance/order_levels.hpp"

namespace yvo::finance::coinbase {

query::row_results make_book_results();

void append_top_rows(const execution_engine & engine, yvo::timespec at, query::row_results & rows);
void append_full_rows(const execution_engine & engine, yvo::timespec at, const order_level_limit & limit,
                      query::row_results & rows);
void append_collapsed_rows(const execution_engine & engine, yvo::timespec at, const order_level_limit & limit,
                           query::row_results & rows);

} // namespace yvo::finance::coinbase
