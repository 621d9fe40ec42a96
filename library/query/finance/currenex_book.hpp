#pragma once

// The two books of a Currenex replay: per side an ordered set of resting
// orders with a hash index by order id.

#include "query/finance/market_data.hpp"
#include "query/finance/order_map.hpp"

#include <boost/functional/hash.hpp>

#include <cstdint>
#include <string>

namespace yvo::finance::currenex {

struct currenex_order
{
    std::string account_id;
    yvo::timespec timestamp;
    std::int64_t id = 0;
    double price = 0.0;
    double amount = 0.0;

    currenex_order(std::int64_t order_id, double p, double a, yvo::timespec t, std::string account)
        : account_id{std::move(account)}, timestamp{t}, id{order_id}, price{p}, amount{a}
    {
    }
};

// Best price first (NaN last), then the earlier timestamp, the smaller amount
// (NaN last), the smaller id, the account text.
template <order_side Side> struct currenex_order_less
{
    bool operator()(const currenex_order & a, const currenex_order & b) const noexcept;
};

template <order_side Side>
class order_map : public finance::order_map<currenex_order, currenex_order_less<Side>,
                                            boost::hash<std::int64_t>, std::equal_to<std::int64_t>>
{
  public:
    void emplace_or_update(std::int64_t id, double price, double amount, yvo::timespec timestamp,
                           std::string account_id)
    {
        if (this->contains(id)) {
            this->update(id, [&](currenex_order & o) {
                o.price = price;
                o.amount = amount;
                o.account_id = std::move(account_id);
                o.timestamp = timestamp;
            });
            return;
        }
        this->emplace(id, id, price, amount, timestamp, std::move(account_id));
    }
};

using bid_book = order_map<order_side::buy>;
using ask_book = order_map<order_side::sell>;

} // namespace yvo::finance::currenex
