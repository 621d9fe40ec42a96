#pragma once

// The records of ORDERBOOK and SLIPPAGE.

#include "language/parse/order_book_keywords.hpp"
#include "language/parse/parsed_select.hpp"
#include "language/parse/time_literals.hpp"
#include "time/timespec.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace yvo::query::ast {

// The level limits; the consumer applies the first one given, in field order.
struct parsed_orderbook_level
{
    // 0: not given.
    std::uint64_t max_level{0};
    // Negative: not given.
    double level_abs_delta{-1.0};
    double level_rel_delta{-1.0};

    friend bool operator==(const parsed_orderbook_level &, const parsed_orderbook_level &) = default;
};

// When to build the book: a point (end one nanosecond after begin, zero
// step) or a grouped span, a list of points, or the points a SELECT yields.
using orderbook_time_definition = std::variant<grouped_time_interval, std::vector<timespec>, parsed_select>;

struct parsed_orderbook
{
    parsed_select source;
    orderbook_time_definition time_definition;
    std::vector<std::chrono::nanoseconds> offsets;
    finance::execution_engine_type engine{finance::execution_engine_type::coinbase};
    std::string product;
    finance::execution_mode mode{finance::execution_mode::top};
    parsed_orderbook_level level;
};

struct parsed_slippage
{
    parsed_orderbook orderbook;
    finance::order_side side{finance::order_side::buy};
    double size{0.0};
};

} // namespace yvo::query::ast
