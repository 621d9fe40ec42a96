#include "query/finance/coinbase_book_rows.hpp"

#include <cmath>

namespace yvo::finance::coinbase {

namespace {

constexpr std::size_t book_width = 4;

std::string_view side_text(order_side side) noexcept
{
    return side == order_side::buy ? buy_text : sell_text;
}

// Room for `count` rows in one new chunk; rows are taken in turn.
class row_block
{
  public:
    row_block(query::row_results & rows, std::size_t count)
        : rows_{rows}, chunk_{rows.chunks.emplace_back(book_width * count)}
    {
        rows.rows.reserve(rows.rows.size() + count);
    }

    void emplace(yvo::timespec at, double price, double amount, order_side side)
    {
        yvo_point_result_t * cells = chunk_.data() + book_width * used_++;
        write_time_cell(cells[0], at);
        write_double_cell(cells[1], price);
        write_double_cell(cells[2], amount);
        write_text_cell(cells[3], side_text(side));
        rows_.rows.push_back(cells);
    }

  private:
    query::row_results & rows_;
    query::points_chunk & chunk_;
    std::size_t used_ = 0;
};

template <typename It>
void append_run(It first, It last, order_side side, yvo::timespec at, query::row_results & rows)
{
    const auto count = static_cast<std::size_t>(std::distance(first, last));
    if (count == 0) return;
    row_block block{rows, count};
    for (; first != last; ++first)
        block.emplace(at, first->first.price, first->first.size, side);
}

} // namespace

query::row_results make_book_results()
{
    query::row_results rows;
    rows.column_names = {"$timestamp", "price", "amount", "side"};
    return rows;
}

void append_top_rows(const execution_engine & engine, yvo::timespec at, query::row_results & rows)
{
    row_block block{rows, 2};
    if (const order bid = engine.best_bid(); !std::isnan(bid.price))
        block.emplace(at, bid.price, bid.size, order_side::buy);
    if (const order ask = engine.best_ask(); !std::isnan(ask.price))
        block.emplace(at, ask.price, ask.size, order_side::sell);
}

void append_full_rows(const execution_engine & engine, yvo::timespec at, const order_level_limit & limit,
                      query::row_results & rows)
{
    for (const auto & side : {engine.buy_book(), engine.sell_book()}) {
        const auto [first, last] = select_within(side, limit);
        append_run(first, last, side.side, at, rows);
    }
}

void append_collapsed_rows(const execution_engine & engine, yvo::timespec at, const order_level_limit & limit,
                           query::row_results & rows)
{
    order_levels levels{limit};
    if (!levels.bids.collapse_book(engine.buy_book())) return;
    if (!levels.asks.collapse_book(engine.sell_book())) return;
    for (const order_level * level : {&levels.bids, &levels.asks}) {
        const auto & collapsed = level->collapsed();
        if (collapsed.book.empty()) continue;
        row_block block{rows, collapsed.book.size()};
        for (const auto & [price, amount] : collapsed.book)
            block.emplace(at, price, amount, collapsed.side);
    }
}

} // namespace yvo::finance::coinbase
