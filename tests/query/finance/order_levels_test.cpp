// Price levels: the one-epsilon level rule, the walk to the n-th level, the
// collapse of a side under each limit, fill measures and their descriptions.

#include "query/finance/order_levels.hpp"

#include <boost/uuid/uuid.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::finance;
using namespace yvo::finance::coinbase;

sided_book<side_copy> side_of(order_side side, std::vector<std::pair<double, double>> orders)
{
    sided_book<side_copy> book{side, {}};
    std::uint8_t n = 0;
    for (const auto & [price, size] : orders) {
        boost::uuids::uuid id{};
        id.data[15] = ++n;
        book.book.emplace(order{price, size}, id);
    }
    return book;
}

order_level_limit max_levels(std::uint64_t n)
{
    order_level_limit limit;
    limit.kind = level_limit_kind::max_level;
    limit.max_level = n;
    return limit;
}

order_level_limit abs_delta(double delta)
{
    order_level_limit limit;
    limit.kind = level_limit_kind::abs_delta;
    limit.abs_delta = delta;
    return limit;
}

std::vector<std::pair<double, double>> levels_of(const order_level & level)
{
    return {level.collapsed().book.begin(), level.collapsed().book.end()};
}

TEST(price_levels, one_epsilon_makes_one_level)
{
    EXPECT_TRUE(same_price_level(100.0, std::nextafter(100.0, 200.0)));
    EXPECT_FALSE(same_price_level(100.0, 100.01));
    EXPECT_TRUE(same_price_level(NAN, NAN));
    EXPECT_FALSE(same_price_level(NAN, 1.0));
}

TEST(price_levels, the_walk_ends_after_n_levels)
{
    const auto sells = side_of(order_side::sell, {{100.0, 1}, {100.0, 2}, {100.5, 3}, {101.0, 4}});
    const auto price = [](const auto & entry) { return entry.first.price; };
    const auto end = advance_to_nth_level(sells.book.begin(), sells.book.end(), 2, 0.0, price);
    EXPECT_EQ(end->first.price, 101.0);
    EXPECT_EQ(advance_to_nth_level(sells.book.begin(), sells.book.end(), 5, 0.0, price), sells.book.end());
    EXPECT_EQ(advance_to_nth_level(sells.book.begin(), sells.book.end(), 0, 0.0, price), sells.book.begin());

    order_levels limit{max_levels(2)};
    EXPECT_EQ(fill_volume(sells, limit), 6.0);
    EXPECT_EQ(fill_price(sells, limit), 100.0 + 200.0 + 301.5);
}

TEST(price_levels, collapsing_a_side_under_each_limit)
{
    const auto bids = side_of(order_side::buy, {{99.0, 1}, {99.5, 2}, {100.0, 3}, {100.0, 4}});
    order_levels window{abs_delta(0.6)};
    ASSERT_TRUE(window.bids.collapse_book(bids));
    EXPECT_EQ(levels_of(window.bids), (std::vector<std::pair<double, double>>{{99.5, 2}, {100.0, 7}}));
    EXPECT_EQ(window.bids.low(), 100.0 - 0.6);
    EXPECT_EQ(window.bids.high(), 100.6);

    order_levels wide{abs_delta(1000.0)};
    ASSERT_TRUE(wide.bids.collapse_book(bids));
    EXPECT_EQ(wide.bids.low(), 0.0) << "a window below zero starts at zero";

    order_levels capped{max_levels(1)};
    ASSERT_TRUE(capped.bids.collapse_book(bids));
    EXPECT_EQ(levels_of(capped.bids), (std::vector<std::pair<double, double>>{{100.0, 7}}));
    order_levels none{max_levels(0)};
    ASSERT_TRUE(none.bids.collapse_book(bids));
    EXPECT_TRUE(levels_of(none.bids).empty());

    const auto sells = side_of(order_side::sell, {{1.0, 1}});
    EXPECT_FALSE(window.bids.collapse_book(sells)) << "a sell side into the bids' record";
    EXPECT_EQ(levels_of(window.bids).size(), 2u) << "left as it was";

    const auto near = side_of(order_side::sell, {{100.0, 1}, {std::nextafter(100.0, 200.0), 2}, {100.01, 3}});
    order_levels all{order_level_limit{}};
    ASSERT_TRUE(all.asks.collapse_book(near));
    EXPECT_EQ(levels_of(all.asks), (std::vector<std::pair<double, double>>{{100.0, 3}, {100.01, 3}}));
}

TEST(price_levels, fill_measures_of_an_empty_side)
{
    const auto empty = side_of(order_side::buy, {});
    order_levels limit{order_level_limit{}};
    EXPECT_EQ(fill_volume(empty, limit), 0.0);
    EXPECT_EQ(fill_price(empty, limit), 0.0);
    EXPECT_TRUE(std::isnan(vwap_fill_price(empty, limit)));
    const auto bids = side_of(order_side::buy, {{10.0, 1}, {20.0, 3}});
    EXPECT_EQ(vwap_fill_price(bids, limit), 70.0 / 4);
}

TEST(price_levels, descriptions)
{
    order_levels thousand{max_levels(1000)};
    EXPECT_EQ(thousand.bids.describe_limit(), "1000 LEVELS");
    EXPECT_EQ(thousand.bids.describe_level_size(), "FULL RES");
    order_levels all{order_level_limit{}};
    EXPECT_EQ(all.asks.describe_limit(), "ALL LEVELS");
    order_levels window{abs_delta(1.0)};
    window.asks.collapse_book(side_of(order_side::sell, {{10.0, 1}}));
    EXPECT_EQ(window.asks.describe_limit(), "[9-11]");
}

} // namespace YVO_FILE_ID
