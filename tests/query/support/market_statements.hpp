#pragma once

// ORDERBOOK and SLIPPAGE statements as the parser would leave them, field by
// field: their records have many members, and the tests name only the ones
// that decide the outcome.

#include "language/parse/order_book_statements.hpp"

namespace yvo::query::test_support {

inline ast::parsed_orderbook orderbook_at_select_points()
{
    ast::parsed_orderbook book;
    book.time_definition = ast::parsed_select{};
    return book;
}

inline ast::parsed_slippage slippage_of(double size, ast::parsed_orderbook book = {})
{
    ast::parsed_slippage slippage;
    slippage.orderbook = std::move(book);
    slippage.size = size;
    return slippage;
}

} // namespace yvo::query::test_support
