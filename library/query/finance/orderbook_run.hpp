#pragma once

// ORDERBOOK and SLIPPAGE run on the client (their executors are in
// query/executors/execute_orderbook.hpp): the book is built from the order
// events the statement selects, and slippage is computed over the book.

#include "client/handle/node_client_base.hpp"
#include "language/parse/order_book_statements.hpp"
#include "query/finance/market_data.hpp"
#include "query/finance/market_source.hpp"
#include "query/finance/order_levels.hpp"
#include "query/finance/slippage.hpp"
#include "query/statement/row_results.hpp"

#include <yvo/error.h>

#include <chrono>
#include <span>
#include <utility>
#include <vector>

namespace yvo::query {

// The instants a book is taken at: every date and every date plus each
// offset, sorted, each once.
class orderbook_timeline_sanitizer
{
  public:
    explicit orderbook_timeline_sanitizer(std::span<const std::chrono::nanoseconds> offsets) noexcept
        : offsets_{offsets}
    {
    }

    finance::time_spec operator()(std::vector<yvo::timespec> dates) const;

  private:
    std::span<const std::chrono::nanoseconds> offsets_;
};

// The level limit of a statement: MAX_LEVEL, then LEVEL_ABS_DELTA, then
// LEVEL_REL_DELTA, the first one given.
finance::order_level_limit make_level_limit(const ast::parsed_orderbook_level & level) noexcept;

// Builds the book into `rows`, whose scanned point count is the order events
// the replay read; on failure `rows` is left as it was. The
// offsets of the statement are tidied in place (sorted, each once, 0 left
// out) and a list of dates is taken from it.
yvo_error_t run_orderbook_query(client::node_client_base & client, ast::parsed_orderbook & statement,
                                row_results & rows);
yvo_error_t run_orderbook_query(finance::market_source & source, ast::parsed_orderbook & statement,
                                row_results & rows);

} // namespace yvo::query
