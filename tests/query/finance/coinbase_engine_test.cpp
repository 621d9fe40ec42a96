// The Coinbase execution engine: event kinds, book priority, best-price
// histories, spread and mid market, side copies, and column sets refused
// whole.

#include "query/finance/coinbase_engine.hpp"

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::finance;
using namespace yvo::finance::coinbase;

boost::uuids::uuid id(int n)
{
    return boost::uuids::string_generator{}(fmt::format("00000000-0000-0000-0000-{:012d}", n));
}

order_record event(order_event_type type, order_side side, int order, std::uint64_t sequence, double price,
                   double size, order_reason reason = order_reason::none, yvo::timespec at = {100, 0})
{
    order_record r;
    r.timestamp = at;
    r.type = type;
    r.reason = reason;
    r.order_id = id(order);
    r.sequence = sequence;
    r.side = side;
    r.price = price;
    r.size = size;
    return r;
}

order_record open_bid(int order, std::uint64_t sequence, double price, double size,
                      yvo::timespec at = {100, 0})
{
    return event(order_event_type::open, order_side::buy, order, sequence, price, size, order_reason::none,
                 at);
}

order_record open_ask(int order, std::uint64_t sequence, double price, double size,
                      yvo::timespec at = {100, 0})
{
    return event(order_event_type::open, order_side::sell, order, sequence, price, size, order_reason::none,
                 at);
}

TEST(coinbase_engine, stale_events_and_sequences_that_do_not_advance)
{
    execution_engine engine;
    EXPECT_TRUE(engine.run_order(open_bid(1, 10, 100, 1)));
    EXPECT_FALSE(engine.run_order(open_bid(2, 10, 100, 1))) << "equal sequence: stale";
    EXPECT_FALSE(engine.run_order(open_bid(2, 9, 100, 1))) << "lower sequence: dropped for good";
    EXPECT_FALSE(engine.run_order(event(order_event_type::match, order_side::buy, 3, 11, 100, 1)));
    EXPECT_EQ(engine.last_sequence(), 10u) << "a match applies nothing";
    EXPECT_TRUE(engine.run_order(open_bid(3, 11, 99, 1))) << "the same sequence after a match is still new";
    EXPECT_EQ(engine.size(), (std::pair<std::size_t, std::size_t>{0, 2}));
}

TEST(coinbase_engine, open_done_and_change)
{
    execution_engine engine;
    EXPECT_TRUE(engine.run_order(open_bid(1, 1, 100, 0))) << "size 0 is applied";
    EXPECT_EQ(engine.size().second, 0u);
    EXPECT_TRUE(engine.run_order(open_bid(1, 2, 100, 2)));
    EXPECT_TRUE(engine.run_order(open_bid(1, 3, 105, 7))) << "an id already resting keeps its order";
    EXPECT_EQ(engine.best_bid().price, 100);
    EXPECT_TRUE(engine.run_order(open_bid(2, 4, 100, 1)));

    // done with reason none and a remaining size: stays, behind the others.
    EXPECT_TRUE(engine.run_order(event(order_event_type::done, order_side::buy, 1, 5, 100, 0.5)));
    EXPECT_EQ(engine.best_bid().size, 1) << "order 2 (sequence 4) now leads";
    EXPECT_FALSE(engine.run_order(event(order_event_type::done, order_side::buy, 9, 6, 100, 0)))
        << "an order never rested";
    EXPECT_TRUE(engine.run_order(
        event(order_event_type::done, order_side::buy, 2, 6, 100, 3, order_reason::canceled)));
    EXPECT_EQ(engine.size().second, 1u);

    EXPECT_FALSE(engine.run_order(event(order_event_type::change, order_side::buy, 1, 7, NAN, 3)))
        << "no price";
    EXPECT_TRUE(engine.run_order(event(order_event_type::change, order_side::buy, 1, 8, 101, 3)));
    EXPECT_EQ(engine.best_bid().price, 101);
    EXPECT_TRUE(engine.run_order(event(order_event_type::change, order_side::buy, 1, 9, 101, 1e-320)))
        << "a change to a size within epsilon of 0 removes the order";
    EXPECT_EQ(engine.size().second, 0u);

    EXPECT_TRUE(engine.run_order(open_bid(3, 10, 100, 1)));
    EXPECT_TRUE(engine.run_order(event(order_event_type::done, order_side::buy, 3, 11, 100, 1e-320)))
        << "done's zero test is exact";
    EXPECT_EQ(engine.size().second, 1u);
}

TEST(coinbase_engine, priority_ranks_price_then_sequence_then_size)
{
    execution_engine engine;
    engine.run_order(open_ask(1, 5, 100, 2));
    engine.run_order(open_ask(2, 6, 100, 1));
    engine.run_order(open_ask(3, 7, 99, 9));
    EXPECT_EQ(engine.best_ask().price, 99);
    engine.run_order(event(order_event_type::done, order_side::sell, 3, 8, 99, 0, order_reason::filled));
    EXPECT_EQ(engine.best_ask().size, 2) << "at one price the lower sequence first";
}

TEST(coinbase_engine, nan_prices_rest_after_every_number)
{
    execution_engine engine;
    engine.run_order(open_bid(1, 1, NAN, 1));
    engine.run_order(open_bid(2, 2, 90, 1));
    engine.run_order(open_ask(3, 3, NAN, 1));
    engine.run_order(open_ask(4, 4, 120, 1));
    EXPECT_EQ(engine.best_bid().price, 90);
    EXPECT_EQ(engine.best_ask().price, 120);
    engine.run_order(event(order_event_type::done, order_side::buy, 1, 5, NAN, 0));
    EXPECT_EQ(engine.size(), (std::pair<std::size_t, std::size_t>{2, 1})) << "each id reaches its own order";
    const auto copy = engine.sell_book();
    EXPECT_TRUE(std::isnan(std::prev(copy.book.end())->first.price));
}

TEST(coinbase_engine, spread_and_mid_market)
{
    execution_engine engine;
    EXPECT_TRUE(std::isnan(engine.spread()));
    EXPECT_TRUE(std::isnan(engine.mid_market()));
    EXPECT_TRUE(std::isnan(engine.best_bid().price));
    engine.run_order(open_bid(1, 1, 101, 1));
    EXPECT_TRUE(std::isnan(engine.spread())) << "no asks";
    engine.run_order(open_ask(2, 2, 100, 1));
    EXPECT_EQ(engine.spread(), 1.0) << "a crossed book";
    EXPECT_EQ(engine.mid_market(), 100.5);
}

TEST(coinbase_engine, histories_record_changes_of_the_best_only)
{
    execution_engine engine;
    engine.run_order(open_ask(9, 1, 200, 1, {1, 0}));
    EXPECT_TRUE(engine.best_bids().empty()) << "nothing while a side is empty";
    engine.run_order(open_bid(1, 2, 100, 1, {2, 0}));
    engine.run_order(open_bid(2, 3, 100, 5, {3, 0}));
    engine.run_order(open_bid(3, 4, 90, 5, {4, 0}));
    engine.run_order(event(order_event_type::received, order_side::buy, 4, 5, 0, 0));
    EXPECT_EQ(engine.best_bids().size(), 1u) << "a bid queued behind the best adds nothing";
    engine.run_order(
        event(order_event_type::done, order_side::buy, 1, 6, 100, 0.5, order_reason::none, {6, 0}));
    ASSERT_EQ(engine.best_bids().size(), 2u) << "only the size of the best changed";
    EXPECT_EQ(std::prev(engine.best_bids().end())->first, (yvo::timespec{6, 0}));
    EXPECT_EQ(std::prev(engine.best_bids().end())->second.size, 5) << "order 2 (sequence 3) leads now";
}

TEST(coinbase_engine, side_copies_list_from_the_lowest_price)
{
    execution_engine engine;
    engine.run_order(open_bid(1, 1, 101, 1));
    engine.run_order(open_bid(2, 2, 99, 1));
    engine.run_order(open_bid(3, 3, 100, 2));
    engine.run_order(open_bid(4, 4, 100, 1));
    const auto book = engine.buy_book();
    EXPECT_EQ(book.side, order_side::buy);
    std::vector<std::pair<double, double>> listed;
    for (const auto & [o, order_id] : book.book)
        listed.emplace_back(o.price, o.size);
    EXPECT_EQ(listed, (std::vector<std::pair<double, double>>{{99, 1}, {100, 1}, {100, 2}, {101, 1}}));
}

order_columns column_set(std::size_t rows)
{
    order_columns set;
    set.push_back(column_vector<yvo::timespec>(rows, yvo::timespec{5, 0}));
    set.push_back(column_vector<std::int64_t>(rows, 1));
    set.push_back(column_vector<std::string>(rows, "open"));
    set.push_back(column_vector<std::string>(rows, ""));
    // Written in place: g++ 12 takes a moved 36-character string for one
    // of its short strings at -O2 and warns that the copy runs past it.
    column_vector<std::string> ids(rows, std::string(36, '0'));
    for (std::size_t r = 0; r < rows; ++r)
        boost::uuids::to_chars(id(static_cast<int>(r)), ids[r].data());
    set.push_back(std::move(ids));
    column_vector<std::int64_t> sequences;
    for (std::size_t r = 0; r < rows; ++r)
        sequences.push_back(static_cast<std::int64_t>(r + 1));
    set.push_back(std::move(sequences));
    set.push_back(column_vector<double>(rows, 100.0));
    set.push_back(column_vector<double>(rows, 1.0));
    set.push_back(column_vector<double>(rows, 0.0));
    return set;
}

TEST(coinbase_engine, column_sets_apply_whole_or_not_at_all)
{
    execution_engine engine;
    const auto summary = engine.run_orders(column_set(3));
    EXPECT_EQ(summary.applied_count, 3u);
    EXPECT_EQ(summary.last_sequence, 3u);
    EXPECT_EQ(summary.last_timestamp, (yvo::timespec{5, 0}));

    for (const std::size_t width : {8u, 10u}) {
        auto set = column_set(2);
        set.resize(width, column_vector<double>(2, 0.0));
        execution_engine other;
        EXPECT_EQ(other.run_orders(set).applied_count, 0u) << width;
    }
    auto short_size = column_set(2);
    std::get<column_vector<double>>(short_size[7]).pop_back();
    execution_engine other;
    EXPECT_EQ(other.run_orders(short_size).applied_count, 0u);
    EXPECT_EQ(other.last_sequence(), 0u);

    auto wrong_kind = column_set(2);
    wrong_kind[4] = column_vector<yvo::slice>(2);
    EXPECT_THROW(other.run_orders(wrong_kind), std::bad_variant_access);
}

TEST(coinbase_engine, an_order_id_that_is_not_a_uuid_names_its_sequence)
{
    auto set = column_set(3);
    std::get<column_vector<std::string>>(set[4])[1] = "not-a-uuid";
    execution_engine engine;
    try {
        engine.run_orders(set);
        FAIL();
    } catch (const bad_order_id & bad) {
        EXPECT_EQ(bad.sequence, 2u);
    }
    EXPECT_EQ(engine.last_sequence(), 1u) << "the rows before it stay applied";
}

TEST(coinbase_engine, the_row_form_reads_sides_from_their_text)
{
    const std::string ids[] = {boost::uuids::to_string(id(1)), boost::uuids::to_string(id(2))};
    const auto text = [](std::string_view t) {
        return yvo_point_result_t{yvo_query_result_string,
                                  {reinterpret_cast<std::uintptr_t>(t.data()), t.size()}};
    };
    const auto number = [](double v) {
        return yvo_point_result_t{yvo_query_result_double, {std::bit_cast<std::uint64_t>(v), 0}};
    };
    std::vector<std::vector<yvo_point_result_t>> rows;
    for (int k = 0; k < 2; ++k)
        rows.push_back({yvo_point_result_t{yvo_query_result_timestamp, {7, 0}}, text(k == 0 ? "buy" : ""),
                        text("open"), text(""), text(ids[k]),
                        yvo_point_result_t{yvo_query_result_int64, {static_cast<std::uint64_t>(k + 1), 0}},
                        number(100 + k), number(0), number(1)});
    const row_column_lookup lookup{0, 1, 2, 3, 4, 5, 6, 7, 8};
    execution_engine engine;
    EXPECT_EQ(engine.run_orders(lookup, rows).applied_count, 2u);
    EXPECT_EQ(engine.size(), (std::pair<std::size_t, std::size_t>{1, 1}));
    EXPECT_EQ(engine.best_ask().price, 101);
}

} // namespace YVO_FILE_ID
