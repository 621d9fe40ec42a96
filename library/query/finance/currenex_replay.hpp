#pragma once

// The Currenex order-book replay: the events of one table applied in time
// order to a book per side, the book written at every replay point.

#include "query/finance/currenex_book.hpp"
#include "query/finance/currenex_orders_fetcher.hpp"
#include "query/finance/market_data.hpp"
#include "query/finance/order_levels.hpp"

namespace yvo::finance::currenex {

class orderbook_executor
{
  public:
    explicit orderbook_executor(market_source & source) : fetcher_{source} {}

    yvo_error_t turbocharge(const query::ast::parsed_select & select) { return fetcher_.prepare(select); }

    orderbook_result make_orderbook(execution_mode mode, const std::string & product,
                                    const time::interval & query_interval, const time_spec & timeline,
                                    const order_level_limit & limit);

    orderbook_result process_orders(yvo::slice table, const time::interval & query_interval,
                                    const time_spec & timeline, execution_mode mode,
                                    const order_level_limit & limit, extra_column extra);

    const currenex_orders_fetcher & fetcher() const noexcept { return fetcher_; }

  private:
    currenex_orders_fetcher fetcher_;
};

} // namespace yvo::finance::currenex
