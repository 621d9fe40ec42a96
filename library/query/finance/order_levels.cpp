#include "query/finance/order_levels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <locale>

namespace yvo::finance::coinbase {

namespace {

double price_in_copy(const std::pair<order, boost::uuids::uuid> & entry) noexcept
{
    return entry.first.price;
}

} // namespace

bool order_level::collapse_book(const sided_book<side_copy> & side)
{
    if (side.side != collapsed_.side) return false;
    collapsed_.book.clear();
    has_current_ = false;
    if (side.book.empty()) return true;
    collapsed_.book.reserve(side.book.size());

    const bool buy = side.side == order_side::buy;
    const double best = buy ? std::prev(side.book.end())->first.price : side.book.begin()->first.price;
    const level_limit_kind kind = limit_->kind;
    if (kind == level_limit_kind::abs_delta) {
        low_ = best - limit_->abs_delta;
        high_ = best + limit_->abs_delta;
    } else if (kind == level_limit_kind::rel_delta) {
        low_ = best / limit_->rel_delta;
        high_ = best * limit_->rel_delta;
    } else if (kind == level_limit_kind::all_levels) {
        low_ = 0.0;
        high_ = 0.0;
    }
    if ((kind == level_limit_kind::abs_delta || kind == level_limit_kind::rel_delta) && !(low_ > 0.0))
        low_ = 0.0;

    const auto visit = [&](const order & o) {
        const double p = level_price(o.price, limit_->resolution);
        if (kind == level_limit_kind::max_level && collapsed_.book.size() >= limit_->max_level &&
            !collapsed_.book.contains(p))
            return false;
        if (has_current_ && same_price_level(p, current_->first)) {
            current_->second += o.size;
            return true;
        }
        if ((kind == level_limit_kind::abs_delta || kind == level_limit_kind::rel_delta) &&
            !collapsed_.book.empty() && p != 0.0 && (p < low_ || p > high_ || std::isnan(p)))
            return false;
        current_ = collapsed_.book.emplace(p, o.size).first;
        has_current_ = true;
        return true;
    };
    if (buy) {
        for (auto at = side.book.rbegin(); at != side.book.rend(); ++at)
            if (!visit(at->first)) break;
    } else {
        for (const auto & entry : side.book)
            if (!visit(entry.first)) break;
    }
    return true;
}

std::string order_level::describe_level_size() const
{
    if (limit_->resolution == 0.0) return "FULL RES";
    return fmt::format(std::locale{}, "{:L} RES", limit_->resolution);
}

std::string order_level::describe_limit() const
{
    switch (limit_->kind) {
    case level_limit_kind::all_levels:
        return "ALL LEVELS";
    case level_limit_kind::max_level:
        return fmt::format(std::locale{}, "{:L} LEVELS", limit_->max_level);
    case level_limit_kind::abs_delta:
    case level_limit_kind::rel_delta:
        return fmt::format(std::locale{}, "[{:L}-{:L}]", low_, high_);
    }
    return {};
}

std::pair<side_copy::const_iterator, side_copy::const_iterator>
select_within(const sided_book<side_copy> & side, const order_level_limit & limit)
{
    const auto & book = side.book;
    if (book.empty()) return {book.end(), book.end()};
    const bool buy = side.side == order_side::buy;
    const auto price_below = [](const auto & entry, double p) { return entry.first.price < p; };
    const auto price_above = [](double p, const auto & entry) { return p < entry.first.price; };
    switch (limit.kind) {
    case level_limit_kind::all_levels:
        return {book.begin(), book.end()};
    case level_limit_kind::max_level:
        if (buy) {
            const auto cut = advance_to_nth_level(book.rbegin(), book.rend(), limit.max_level,
                                                  limit.resolution, price_in_copy);
            return {cut.base(), book.end()};
        }
        return {book.begin(), advance_to_nth_level(book.begin(), book.end(), limit.max_level,
                                                   limit.resolution, price_in_copy)};
    case level_limit_kind::abs_delta:
    case level_limit_kind::rel_delta: {
        const bool absolute = limit.kind == level_limit_kind::abs_delta;
        if (buy) {
            const double best = std::prev(book.end())->first.price;
            const double floor = absolute ? best - limit.abs_delta : best / limit.rel_delta;
            return {std::lower_bound(book.begin(), book.end(), floor, price_below), book.end()};
        }
        const double best = book.begin()->first.price;
        const double ceiling = absolute ? best + limit.abs_delta : best * limit.rel_delta;
        return {book.begin(), std::upper_bound(book.begin(), book.end(), ceiling, price_above)};
    }
    }
    return {book.end(), book.end()};
}

namespace {

const order_level & level_of(const sided_book<side_copy> & side, const order_levels & levels) noexcept
{
    return side.side == order_side::buy ? levels.bids : levels.asks;
}

} // namespace

double fill_volume(const sided_book<side_copy> & side, const order_levels & levels)
{
    const auto [first, last] = select_within(side, level_of(side, levels).limit());
    double total = 0.0;
    for (auto at = first; at != last; ++at)
        total += at->first.size;
    return total;
}

double fill_price(const sided_book<side_copy> & side, const order_levels & levels)
{
    const auto [first, last] = select_within(side, level_of(side, levels).limit());
    double total = 0.0;
    for (auto at = first; at != last; ++at)
        total += at->first.price * at->first.size;
    return total;
}

double vwap_fill_price(const sided_book<side_copy> & side, const order_levels & levels)
{
    const auto [first, last] = select_within(side, level_of(side, levels).limit());
    double cost = 0.0, volume = 0.0;
    for (auto at = first; at != last; ++at) {
        cost += at->first.price * at->first.size;
        volume += at->first.size;
    }
    return cost / volume;
}

} // namespace yvo::finance::coinbase
