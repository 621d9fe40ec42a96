// Slippage over book rows: the walk from the best price, partial last fills,
// refused values, skipped rows and a book without the needed columns.

#include "query/finance/slippage.hpp"

#include "client/support/log_capture.hpp"
#include "query/finance/market_data.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::finance;

struct book_row
{
    double price;
    double amount;
    std::string_view side;
    bool integer_price = false;
};

query::row_results book_of(const std::vector<book_row> & rows,
                           std::vector<std::string> names = {"price", "amount", "side"})
{
    query::row_results book;
    book.column_names.assign(names.begin(), names.end());
    auto & chunk = book.chunks.emplace_back(3 * std::max<std::size_t>(rows.size(), 1));
    for (std::size_t k = 0; k < rows.size(); ++k) {
        yvo_point_result_t * cells = chunk.data() + 3 * k;
        if (rows[k].integer_price)
            write_int64_cell(cells[0], static_cast<std::int64_t>(rows[k].price));
        else
            write_double_cell(cells[0], rows[k].price);
        write_double_cell(cells[1], rows[k].amount);
        write_text_cell(cells[2], rows[k].side);
        book.rows.push_back(cells);
    }
    return book;
}

struct fill
{
    double price;
    double amount;
    std::string side;
    friend bool operator==(const fill &, const fill &) = default;
};

std::vector<fill> fills_of(const query::row_results & rows)
{
    std::vector<fill> out;
    for (const auto * cells : rows.rows)
        out.push_back(
            {std::bit_cast<double>(cells[0].payload[0]), std::bit_cast<double>(cells[1].payload[0]),
             std::string{reinterpret_cast<const char *>(cells[2].payload[0]), cells[2].payload[1]}});
    return out;
}

TEST(slippage, buys_walk_up_from_the_lowest_ask)
{
    const auto book = book_of({{101, 5, "SELL"}, {100, 5, "SELL"}, {99, 7, "BUY"}});
    const auto result = compute_slippage(book, order_side::buy, 1000);
    ASSERT_EQ(result.error, yvo_e_ok);
    EXPECT_EQ(result.rows.column_names, (query::scalable_list<std::string>{"price", "amount", "side"}));
    EXPECT_EQ(fills_of(result.rows), (std::vector<fill>{{100, 5, "buy"}, {101, 500.0 / 101, "buy"}}));
}

TEST(slippage, sells_walk_down_from_the_highest_bid)
{
    const auto book = book_of({{99, 5, "buy"}, {100, 20, "Buy"}});
    EXPECT_EQ(fills_of(compute_slippage(book, order_side::sell, 1000).rows),
              (std::vector<fill>{{100, 10, "sell"}}));
    EXPECT_EQ(fills_of(compute_slippage(book, order_side::sell, 2000).rows),
              (std::vector<fill>{{100, 20, "sell"}}))
        << "a level costing exactly the value is taken whole";
    EXPECT_EQ(fills_of(compute_slippage(book, order_side::sell, 1e9).rows),
              (std::vector<fill>{{99, 5, "sell"}, {100, 20, "sell"}}))
        << "larger than the book: filled as far as it goes";
}

TEST(slippage, equal_prices_and_integer_columns)
{
    const auto book = book_of({{100, 2, "SELL"}, {100, 1, "SELL"}, {102, 1, "SELL", true}});
    EXPECT_EQ(fills_of(compute_slippage(book, order_side::buy, 250).rows),
              (std::vector<fill>{{100, 1, "buy"}, {100, 1.5, "buy"}}))
        << "the smaller amount at one price first for a buy";
    EXPECT_EQ(fills_of(compute_slippage(book, order_side::buy, 1e6).rows).back(), (fill{102, 1, "buy"}));
}

TEST(slippage, unusable_rows_are_skipped)
{
    const double inf = std::numeric_limits<double>::infinity();
    const auto book = book_of({{NAN, 5, "SELL"},
                               {100, NAN, "SELL"},
                               {inf, 1, "SELL"},
                               {100, -3, "SELL"},
                               {0, 3, "SELL"},
                               {100, 1, ""},
                               {200, 1, "SELL"}});
    EXPECT_EQ(fills_of(compute_slippage(book, order_side::buy, 1e6).rows),
              (std::vector<fill>{{200, 1, "buy"}}));
}

TEST(slippage, refused_values_and_sides)
{
    const auto book = book_of({{100, 5, "SELL"}});
    for (const double value : {0.0, -1.0, double(NAN), -std::numeric_limits<double>::infinity()}) {
        const auto result = compute_slippage(book, order_side::buy, value);
        EXPECT_EQ(result.error, yvo_e_invalid_argument) << value;
        EXPECT_TRUE(result.rows.column_names.empty());
    }
    EXPECT_EQ(compute_slippage(book, static_cast<order_side>(3), 10).error, yvo_e_invalid_argument);
}

// An infinite value is no refused one: it takes the whole side, a level
// whose cost overflows to infinity whole too, where the largest finite value
// takes that level in part.
TEST(slippage, an_infinite_value_takes_the_whole_side)
{
    const auto book = book_of({{100, 5, "SELL"}, {1e200, 1e200, "SELL"}, {99, 1, "BUY"}});
    const auto whole = compute_slippage(book, order_side::buy, std::numeric_limits<double>::infinity());
    ASSERT_EQ(whole.error, yvo_e_ok);
    EXPECT_EQ(fills_of(whole.rows), (std::vector<fill>{{100, 5, "buy"}, {1e200, 1e200, "buy"}}));
    EXPECT_EQ(fills_of(compute_slippage(book, order_side::buy, 1e308).rows),
              (std::vector<fill>{{100, 5, "buy"}, {1e200, (1e308 - 500) / 1e200, "buy"}}));
    EXPECT_EQ(
        fills_of(compute_slippage(book, order_side::sell, std::numeric_limits<double>::infinity()).rows),
        (std::vector<fill>{{99, 1, "sell"}}));
}

TEST(slippage, books_without_rows_or_columns)
{
    client::test_support::log_capture logs;
    const auto no_side = book_of({{100, 5, "SELL"}}, {"price", "amount", "other"});
    const auto missing = compute_slippage(no_side, order_side::buy, 10);
    EXPECT_EQ(missing.error, yvo_e_column_not_found);
    EXPECT_TRUE(missing.rows.column_names.empty());
    EXPECT_EQ(logs.messages(), std::vector<std::string>{
                                   "the order book does not contain the appropriate column for slippage"});

    auto flagged = book_of({{100, 5, "SELL"}}, {"price", "amount", "other"});
    flagged.is_empty = true;
    const auto empty = compute_slippage(flagged, order_side::buy, 10);
    EXPECT_EQ(empty.error, yvo_e_ok);
    EXPECT_EQ(empty.rows.column_names.size(), 3u);
    EXPECT_TRUE(empty.rows.is_empty);

    const auto other_side = compute_slippage(book_of({{100, 5, "BUY"}}), order_side::buy, 10);
    EXPECT_EQ(other_side.error, yvo_e_ok);
    EXPECT_TRUE(other_side.rows.rows.empty());
    EXPECT_TRUE(other_side.rows.is_empty);
}

} // namespace YVO_FILE_ID
