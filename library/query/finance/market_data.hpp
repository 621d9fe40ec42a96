#pragma once

// What every order-book engine shares: the instants a book is asked for, the
// record an engine hands its rows back in, and the timespec arithmetic of the
// replays.

#include "language/parse/order_book_keywords.hpp"
#include "language/parse/time_literals.hpp"
#include "query/statement/row_results.hpp"
#include "time/interval.hpp"
#include "time/timespec.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace yvo::finance {

// A range with a step (a zero step: no grid), or explicit instants sorted
// ascending without duplicates.
using time_spec = std::variant<query::grouped_time_interval, std::vector<yvo::timespec>>;

struct orderbook_result
{
    query::row_results rows;
    yvo_error_t error = yvo_e_ok;
};

// No columns, no rows, the set flag clear, and the code.
orderbook_result failed_orderbook(yvo_error_t code);

// A step's length with fixed calendar lengths (a month 2 629 746 s, a day
// 86 400 s), saturated to the int64 range so that no step ever wraps into a
// negative one.
std::int64_t step_nanoseconds(const time::duration & step) noexcept;

// Timespec arithmetic on nanosecond counts, carried in 128 bits so that no
// operand wraps.
yvo::timespec add_nanoseconds(yvo::timespec t, __int128 nanoseconds) noexcept;
__int128 to_nanoseconds(yvo::timespec t) noexcept;

inline yvo::timespec one_ns_after(yvo::timespec t) noexcept
{
    return add_nanoseconds(t, 1);
}

// "[begin, end)" with both ends as UTC date-times, for messages.
std::string describe_interval(const time::interval & range);
std::string describe_time(yvo::timespec t);

// The text a book row writes for a side.
inline constexpr std::string_view buy_text = "BUY";
inline constexpr std::string_view sell_text = "SELL";

// A timestamp cell: the null timestamp is an empty cell of kind none.
void write_time_cell(yvo_point_result_t & cell, yvo::timespec t) noexcept;
void write_double_cell(yvo_point_result_t & cell, double value) noexcept;
void write_int64_cell(yvo_point_result_t & cell, std::int64_t value) noexcept;
void write_text_cell(yvo_point_result_t & cell, std::string_view text) noexcept;

} // namespace yvo::finance
