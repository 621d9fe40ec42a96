#include "query/finance/currenex_book.hpp"

#include "query/finance/price_levels.hpp"

#include <cmath>

namespace yvo::finance::currenex {

template <order_side Side>
bool currenex_order_less<Side>::operator()(const currenex_order & a, const currenex_order & b) const noexcept
{
    if (const int price = compare_side_prices<Side>(a.price, b.price); price != 0) return price < 0;
    if (a.timestamp != b.timestamp) return a.timestamp < b.timestamp;
    if (const int amount = compare_nan_last(a.amount, b.amount); amount != 0) return amount < 0;
    if (a.id != b.id) return a.id < b.id;
    return a.account_id < b.account_id;
}

template struct currenex_order_less<order_side::buy>;
template struct currenex_order_less<order_side::sell>;

} // namespace yvo::finance::currenex
