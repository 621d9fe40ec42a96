#pragma once

// The Currenex book written as result rows: per order (TOP, FULL) or per
// price level (COLLAPSED, COLLAPSED_DIFF_ONLY), carved from chunks of 1000
// rows, and the diff-only filter over the rows written.

#include "query/finance/currenex_book.hpp"
#include "query/finance/currenex_orders_fetcher.hpp"
#include "query/finance/order_levels.hpp"

#include <deque>

namespace yvo::finance::currenex {

query::row_results prepare_results(execution_mode mode, extra_column extra);

class row_getter
{
  public:
    row_getter(query::row_results & results, std::size_t width) noexcept : results_{&results}, width_{width}
    {
    }

    yvo_point_result_t * take(std::deque<yvo_point_result_t *> & emitted);
    std::size_t width() const noexcept { return width_; }

    static constexpr std::size_t chunk_rows = 1000;

  private:
    query::row_results * results_;
    yvo_point_result_t * chunk_ = nullptr;
    std::size_t width_;
    std::size_t used_ = chunk_rows;
};

void append_book_to_rows(const yvo_point_result_t & table_cell, const bid_book & bids, const ask_book & asks,
                         yvo::timespec at, execution_mode mode, extra_column extra,
                         const order_level_limit & limit, query::row_results & rows, row_getter & getter,
                         std::deque<yvo_point_result_t *> & emitted);

// Keeps the first snapshot and each later one holding a level (price, amount,
// side) that the snapshot before it lacked.
void filter_diff_only(std::deque<yvo_point_result_t *> & emitted);

} // namespace yvo::finance::currenex
