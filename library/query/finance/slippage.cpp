#include "query/finance/slippage.hpp"

#include "log/emit.hpp"
#include "query/finance/market_data.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace yvo::finance {

long column_index(const query::row_results & results, std::string_view name) noexcept
{
    for (std::size_t k = 0; k < results.column_names.size(); ++k)
        if (results.column_names[k] == name) return static_cast<long>(k);
    return -1;
}

namespace {

constexpr std::string_view fill_buy_text = "buy";
constexpr std::string_view fill_sell_text = "sell";

std::optional<double> number_of(const yvo_point_result_t & cell) noexcept
{
    if (cell.type == yvo_query_result_double) return std::bit_cast<double>(cell.payload[0]);
    if (cell.type == yvo_query_result_int64)
        return static_cast<double>(static_cast<std::int64_t>(cell.payload[0]));
    return std::nullopt;
}

// A level takes part only with a finite, positive price and amount: anything
// else would divide by zero or fill a negative amount.
bool usable(std::optional<double> v) noexcept
{
    return v && std::isfinite(*v) && *v > 0.0;
}

query::row_results fill_columns()
{
    query::row_results rows;
    rows.column_names = {"price", "amount", "side"};
    return rows;
}

} // namespace

slippage_result compute_slippage(const query::row_results & book, order_side side, double value)
{
    // NaN prices nothing: refused like a value of 0. An infinite value takes
    // the whole side, as the largest finite one does.
    if (std::isnan(value) || value <= 0.0) return {yvo_e_invalid_argument, {}};
    if (side != order_side::sell && side != order_side::buy) return {yvo_e_invalid_argument, {}};
    const bool consume_buy_side = side == order_side::sell;

    if (book.rows.empty() || book.is_empty) {
        slippage_result empty{yvo_e_ok, fill_columns()};
        empty.rows.is_empty = true;
        return empty;
    }
    const long price_at = column_index(book, "price");
    const long amount_at = column_index(book, "amount");
    const long side_at = column_index(book, "side");
    if (price_at < 0 || amount_at < 0 || side_at < 0) {
        log::emit(log::level::error, "the order book does not contain the appropriate column for slippage");
        return {yvo_e_column_not_found, {}};
    }

    using level = std::pair<double, double>;
    std::vector<level> levels;
    levels.reserve(book.rows.size());
    for (const yvo_point_result_t * row : book.rows) {
        const yvo_point_result_t & side_cell = row[side_at];
        if (side_cell.type != yvo_query_result_string || side_cell.payload[0] == 0 ||
            side_cell.payload[1] == 0)
            continue;
        const char last = reinterpret_cast<const char *>(side_cell.payload[0])[side_cell.payload[1] - 1];
        const bool names_buy = last == 'y' || last == 'Y';
        if (names_buy != consume_buy_side) continue;
        const auto price = number_of(row[price_at]);
        const auto amount = number_of(row[amount_at]);
        if (!usable(price) || !usable(amount)) continue;
        levels.emplace_back(*price, *amount);
    }
    std::sort(levels.begin(), levels.end());

    std::vector<level> fills;
    fills.reserve(levels.size());
    double remaining = value;
    const auto take = [&](const level & l) {
        const double cost = l.first * l.second;
        // An infinite value takes every level whole, a level whose cost
        // overflows too.
        if (cost >= remaining && !std::isinf(remaining)) {
            fills.emplace_back(l.first, remaining / l.first);
            return false;
        }
        fills.emplace_back(l.first, l.second);
        remaining -= cost;
        return true;
    };
    if (consume_buy_side) {
        for (auto at = levels.rbegin(); at != levels.rend(); ++at)
            if (!take(*at)) break;
    } else {
        for (const level & l : levels)
            if (!take(l)) break;
    }
    std::sort(fills.begin(), fills.end());

    slippage_result result{yvo_e_ok, fill_columns()};
    if (fills.empty()) {
        result.rows.is_empty = true;
        return result;
    }
    query::points_chunk & chunk = result.rows.chunks.emplace_back(3 * fills.size());
    result.rows.rows.reserve(fills.size());
    const std::string_view side_text = side == order_side::buy ? fill_buy_text : fill_sell_text;
    for (std::size_t k = 0; k < fills.size(); ++k) {
        yvo_point_result_t * cells = chunk.data() + 3 * k;
        write_double_cell(cells[0], fills[k].first);
        write_double_cell(cells[1], fills[k].second);
        write_text_cell(cells[2], side_text);
        result.rows.rows.push_back(cells);
    }
    return result;
}

std::vector<yvo::timespec> replay_points(const query::row_results & book)
{
    std::vector<yvo::timespec> points;
    const long time_at = column_index(book, "$timestamp");
    if (time_at < 0 || book.is_empty) return points;
    for (const yvo_point_result_t * row : book.rows) {
        const yvo_point_result_t & cell = row[time_at];
        if (cell.type != yvo_query_result_timestamp) continue;
        const yvo::timespec t{static_cast<std::int64_t>(cell.payload[0]),
                              static_cast<std::int64_t>(cell.payload[1])};
        if (points.empty() || !(points.back() == t)) points.push_back(t);
    }
    return points;
}

} // namespace yvo::finance
