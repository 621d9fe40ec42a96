#pragma once

// The fills an order of a given value would get from the opposite side of a
// book held as result rows.

#include "language/parse/order_book_keywords.hpp"
#include "query/statement/row_results.hpp"

#include <yvo/error.h>

#include "time/timespec.hpp"

#include <string_view>
#include <vector>

namespace yvo::finance {

struct slippage_result
{
    yvo_error_t error = yvo_e_ok;
    query::row_results rows;
};

// The first column named `name` (byte for byte), -1 when none.
long column_index(const query::row_results & results, std::string_view name) noexcept;

slippage_result compute_slippage(const query::row_results & book, order_side side, double value);

// The replay points of a book: the times of its "$timestamp" column in row
// order, each once (the rows of one point stand together); none without
// that column. A slippage walks the book of one point: the levels of
// several points are no book an order meets.
std::vector<yvo::timespec> replay_points(const query::row_results & book);

} // namespace yvo::finance
