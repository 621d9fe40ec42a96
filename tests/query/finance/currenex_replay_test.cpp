// The Currenex replay over a source in memory: events applied in time order,
// replay points of lists and grids, book rows per mode, the diff-only filter,
// and the statements it refuses.

#include "query/finance/currenex_replay.hpp"

#include "book_rows.hpp"
#include "client/support/log_capture.hpp"
#include "fake_market_source.hpp"
#include "query/finance/currenex_book_rows.hpp"
#include "query/finance/currenex_orders_stream.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::finance;
using namespace yvo::finance::currenex;
using testing_source = yvo::finance::testing::fake_market_source;
using yvo::finance::testing::rows_text;
using yvo::finance::testing::select_of;

constexpr std::int64_t hour = 3600;
constexpr std::int64_t minute = 60;

struct currenex_event
{
    std::int64_t at;
    std::int64_t order;
    std::string event;
    std::string side;
    double price;
    double amount;
    std::string account = "";
};

void store(testing_source & source, const std::string & table, const std::vector<currenex_event> & events,
           bool with_account = false)
{
    std::vector<yvo::timespec> times;
    std::vector<std::int64_t> ids;
    std::vector<std::string> kinds, sides, accounts;
    std::vector<double> prices, amounts;
    for (const auto & e : events) {
        times.push_back({e.at, 0});
        ids.push_back(e.order);
        kinds.push_back(e.event);
        sides.push_back(e.side);
        prices.push_back(e.price);
        amounts.push_back(e.amount);
        accounts.push_back(e.account);
    }
    source.add(table, "order_id", times, ids);
    source.add(table, "event", times, kinds);
    source.add(table, "side", times, sides);
    source.add(table, "price", times, prices);
    source.add(table, "amount", times, amounts);
    if (with_account) source.add(table, "account_id", times, accounts);
}

// 2024-01-02 00:00 UTC.
constexpr std::int64_t day = 1'704'153'600;

struct currenex_book : ::testing::Test
{
    testing_source source;
    client::test_support::log_capture logs{log::level::warning};

    orderbook_result replay(const time_spec & timeline, execution_mode mode = execution_mode::full,
                            order_level_limit limit = {}, std::vector<std::string> tables = {"fx"},
                            std::vector<std::string> columns = {"*"})
    {
        orderbook_executor executor{source};
        EXPECT_EQ(executor.turbocharge(select_of(tables, columns)), yvo_e_ok);
        return executor.make_orderbook(mode, "EUR/USD", {{day - 2 * hour, 0}, {day + 24 * hour, 0}}, timeline,
                                       limit);
    }
};

TEST_F(currenex_book, a_cancel_removes_the_order)
{
    store(
        source, "fx",
        {{day + 9 * hour, 7, "NEW", "BUY", 10, 5}, {day + 9 * hour + 5 * minute, 7, "CANCEL", "BUY", 0, 0}});
    const auto book =
        replay(std::vector<yvo::timespec>{{day + 9 * hour + minute, 0}, {day + 9 * hour + 6 * minute, 0}});
    ASSERT_EQ(book.error, yvo_e_ok);
    EXPECT_EQ(book.rows.column_names,
              (query::scalable_list<std::string>{"$timestamp", "order_timestamp", "$table", "order_id",
                                                 "price", "amount", "side"}));
    EXPECT_EQ(rows_text(book.rows), (std::vector<std::string>{fmt::format(
                                        "{} {} fx 7 10 5 BUY", day + 9 * hour + minute, day + 9 * hour)}));
}

TEST_F(currenex_book, grid_points_follow_the_events)
{
    std::vector<currenex_event> events;
    for (int k = 0; k < 5; ++k)
        events.push_back({day + 10 * hour + 7 * minute + 7 * k * minute, k, "New", "sell", 100.0 + k, 1});
    store(source, "fx", events);
    const query::grouped_time_interval range{
        {day + 10 * hour, 0}, {day + 11 * hour, 0}, time::duration{.seconds = 15 * minute}};
    const auto book = replay(range, execution_mode::top);
    ASSERT_EQ(book.error, yvo_e_ok);
    std::set<std::string> instants;
    for (const auto & row : rows_text(book.rows))
        instants.insert(row.substr(0, row.find(' ')));
    EXPECT_EQ(instants, (std::set<std::string>{std::to_string(day + 10 * hour + 15 * minute),
                                               std::to_string(day + 10 * hour + 30 * minute),
                                               std::to_string(day + 10 * hour + 45 * minute)}))
        << "events 10:07 to 10:35: none at 11:00";
}

TEST_F(currenex_book, collapsed_levels_and_caps)
{
    store(source, "fx",
          {{day + hour, 1, "N", "BUY", 101, 1},
           {day + hour, 2, "N", "BUY", 101, 2},
           {day + hour, 3, "N", "BUY", 100, 4},
           {day + hour, 4, "N", "SELL", 102, 1},
           {day + hour, 5, "N", "BUY", 100.5, 1}});
    const std::vector<yvo::timespec> at{{day + 2 * hour, 0}};
    const std::string t = std::to_string(day + 2 * hour);
    EXPECT_EQ(rows_text(replay(at, execution_mode::collapsed).rows),
              (std::vector<std::string>{t + " 101 3 BUY", t + " 100.5 1 BUY", t + " 100 4 BUY",
                                        t + " 102 1 SELL"}));
    order_level_limit two;
    two.kind = level_limit_kind::max_level;
    two.max_level = 2;
    const auto full = rows_text(replay(at, execution_mode::full, two).rows);
    ASSERT_EQ(full.size(), 4u) << "two orders at 101, one at 100.5, then the ask";
    EXPECT_THAT(full[0], ::testing::EndsWith("fx 1 101 1 BUY"));
    EXPECT_THAT(full[2], ::testing::EndsWith("fx 5 100.5 1 BUY"));
    EXPECT_EQ(rows_text(replay(at, execution_mode::top, two).rows).size(), 3u)
        << "every order at the best prices";
}

TEST_F(currenex_book, diff_only_keeps_the_snapshots_that_changed)
{
    // S1 = {(101, 3, BUY), (102, 1, SELL)}, S2 = S1, S3 = {(101, 2, BUY), (102, 1, SELL)}, S4 = {(101, 2,
    // BUY)}.
    store(source, "fx",
          {{day + 1 * hour, 1, "N", "BUY", 101, 3},
           {day + 1 * hour, 2, "N", "SELL", 102, 1},
           {day + 3 * hour, 1, "N", "BUY", 101, 2},
           {day + 4 * hour, 2, "X", "SELL", 0, 0}});
    const std::vector<yvo::timespec> points{
        {day + 1 * hour, 0}, {day + 2 * hour, 0}, {day + 3 * hour, 0}, {day + 4 * hour, 0}};
    const auto rows = rows_text(replay(points, execution_mode::collapsed_diff_only).rows);
    const std::string s1 = std::to_string(day + hour), s3 = std::to_string(day + 3 * hour);
    EXPECT_EQ(rows, (std::vector<std::string>{s1 + " 101 3 BUY", s1 + " 102 1 SELL", s3 + " 101 2 BUY",
                                              s3 + " 102 1 SELL"}));
}

TEST_F(currenex_book, event_and_side_texts)
{
    store(source, "fx",
          {{day + hour, 1, "n", "Buy", 10, 1},
           {day + hour, 2, "NEW", std::string{"BUY\0", 4}, 10, 1},
           {day + hour, 3, "NEW", "BID", 10, 1},
           {day + hour, 4, "NEW", "", 11, 1},
           {day + hour, 5, "NEW", "buy", 10, 1e-310},
           {day + hour, 6, "", "buy", 10, 1},
           {day + hour, 1, "NEW", "buy", 9, 2}});
    const auto rows = rows_text(replay(std::vector<yvo::timespec>{{day + 2 * hour, 0}}).rows);
    std::vector<std::string> tails;
    for (const auto & row : rows)
        tails.push_back(row.substr(row.find(" fx ") + 4));
    EXPECT_EQ(tails, (std::vector<std::string>{"2 10 1 BUY", "1 9 2 BUY", "3 10 1 SELL", "4 11 1 SELL"}))
        << "an update moves order 1; a subnormal amount or an empty event adds nothing";
}

TEST_F(currenex_book, an_account_column_and_aliased_columns)
{
    store(source, "fx", {{day + hour, 1, "N", "BUY", 10, 1, "acct-9"}}, true);
    const auto book = replay(std::vector<yvo::timespec>{{day + 2 * hour, 0}});
    ASSERT_EQ(book.rows.column_names.size(), 8u);
    EXPECT_THAT(rows_text(book.rows).front(), ::testing::EndsWith("fx acct-9 1 10 1 BUY"));

    testing_source other;
    other.add("t", "px", {{day + hour, 0}}, std::vector<double>{10});
    for (const char * name : {"order_id", "amount", "event", "side"})
        other.tables["t"][name] = source.tables["fx"][name];
    source = std::move(other);
    EXPECT_EQ(replay(std::vector<yvo::timespec>{{day + 2 * hour, 0}}, execution_mode::full, {}, {"t"},
                     {"order_id", "px AS price", "amount"})
                  .error,
              yvo_e_invalid_argument)
        << "no side";
    EXPECT_EQ(replay(std::vector<yvo::timespec>{{day + 2 * hour, 0}}, execution_mode::full, {}, {"t"},
                     {"order_id", "nope AS price", "amount", "event", "side"})
                  .error,
              yvo_e_column_not_found);
}

TEST_F(currenex_book, statements_it_refuses)
{
    store(source, "fx", {{day + hour, 1, "N", "BUY", 10, 1}});
    store(source, "fy", {{day + hour, 1, "N", "BUY", 10, 1}});
    const std::vector<yvo::timespec> at{{day + 2 * hour, 0}};
    EXPECT_EQ(replay(at, execution_mode::full, {}, {"fx", "fy"}).error, yvo_e_invalid_argument);
    EXPECT_THAT(logs.messages(),
                ::testing::Contains("invalid ORDERBOOK sub query, expected exactly one table, got: 2"));
    order_level_limit delta;
    delta.kind = level_limit_kind::abs_delta;
    delta.abs_delta = 1;
    EXPECT_EQ(replay(at, execution_mode::full, delta).error, yvo_e_not_implemented);

    orderbook_executor executor{source};
    ASSERT_EQ(executor.turbocharge(select_of({"fx"})), yvo_e_ok);
    const auto zero = executor.make_orderbook(execution_mode::full, "", {{0, 0}, {day, 0}}, at, {});
    EXPECT_EQ(zero.error, yvo_e_invalid_argument);
    EXPECT_TRUE(zero.rows.column_names.empty());
    EXPECT_THAT(logs.messages(),
                ::testing::Contains(::testing::StartsWith("invalid time range specified: ")));
}

TEST_F(currenex_book, a_failed_window_load_fails_the_replay)
{
    store(source, "fx", {{day + hour, 1, "N", "BUY", 10, 1}, {day + 5 * hour, 2, "N", "BUY", 10, 1}});
    source.fail_read_number = 2; // the second window
    const auto book = replay(std::vector<yvo::timespec>{{day + 2 * hour, 0}, {day + 6 * hour, 0}});
    EXPECT_EQ(book.error, yvo_e_alias_not_found);
    EXPECT_TRUE(book.rows.column_names.empty());
    EXPECT_THAT(logs.messages(),
                ::testing::Contains(::testing::StartsWith("failed to fetch data for interval [")));
}

TEST(currenex_stream, windows_of_an_hour_from_the_first_event_not_passed)
{
    testing_source source;
    store(source, "fx",
          {{10 * hour, 1, "N", "BUY", 1, 1},
           {10 * hour + 30, 2, "N", "BUY", 1, 1},
           {12 * hour, 3, "N", "BUY", 1, 1}});
    currenex_orders_fetcher fetcher{source};
    ASSERT_EQ(fetcher.prepare(select_of({"fx"})), yvo_e_ok);
    ASSERT_EQ(fetcher.prepare_select(extra_column::none), yvo_e_ok);
    orders_stream stream{fetcher, extra_column::none, {}, fetcher.make_empty_results(extra_column::none)};
    stream.set_timeline({{10 * hour, 0}, {10 * hour + 30, 0}, {12 * hour, 0}}, {13 * hour, 0});
    EXPECT_EQ(stream.advance({10 * hour, 0}), (yvo::timespec{10 * hour + 30, 0}));
    EXPECT_EQ(source.selected_ranges.back(), (time::interval{{10 * hour, 0}, {11 * hour, 0}}));
    EXPECT_EQ(stream.advance({10 * hour + 30, 0}), (yvo::timespec{12 * hour, 0}));
    EXPECT_EQ(source.selected_ranges.back(), (time::interval{{10 * hour + 30, 0}, {12 * hour, 0}}));
    EXPECT_EQ(stream.advance({12 * hour, 0}), (yvo::timespec{12 * hour, 1}));
    EXPECT_EQ(source.selected_ranges.back(), (time::interval{{12 * hour, 0}, {12 * hour, 1}}));
    EXPECT_TRUE(stream.at_end());
    EXPECT_EQ(stream.advance({5, 0}), (yvo::timespec{5, 0})) << "at the end: t back, nothing loaded";
    EXPECT_EQ(source.selected_ranges.size(), 3u);
}

TEST(currenex_stream, trimmed_timelines)
{
    testing_source source;
    currenex_orders_fetcher fetcher{source};
    orders_stream stream{fetcher, extra_column::none, {}, fetcher.make_empty_results(extra_column::none)};
    const query::grouped_time_interval grid{
        {10 * hour, 0}, {12 * hour, 0}, time::duration{.seconds = 15 * minute}};
    EXPECT_EQ(std::get<query::grouped_time_interval>(stream.trim_timeline(grid)).begin,
              (yvo::timespec{0, 0}));
    for (const auto & [first, begin] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {10 * hour + 20 * minute, 10 * hour + 30 * minute},
             {10 * hour + 30 * minute, 10 * hour + 30 * minute},
             {9 * hour, 10 * hour}}) {
        stream.set_timeline({{first, 0}}, {20 * hour, 0});
        EXPECT_EQ(std::get<query::grouped_time_interval>(stream.trim_timeline(grid)).begin,
                  (yvo::timespec{begin, 0}));
    }
    stream.set_timeline({{10 * hour, 0}}, {20 * hour, 0});
    EXPECT_TRUE(
        std::get<std::vector<yvo::timespec>>(stream.trim_timeline(std::vector<yvo::timespec>{{hour, 0}}))
            .empty());
}

TEST(currenex_columns, sorts_and_merges_move_whole_rows)
{
    testing_source source;
    currenex_orders_fetcher fetcher{source};
    order_columns set = fetcher.make_empty_results(extra_column::none);
    std::get<column_vector<yvo::timespec>>(set[0]) = {{3, 0}, {1, 0}, {2, 0}};
    std::get<column_vector<std::int64_t>>(set[1]) = {30, 10, 20};
    std::get<column_vector<double>>(set[2]) = {3, 1, 2};
    std::get<column_vector<double>>(set[3]) = {3, 1, 2};
    std::get<column_vector<yvo::slice>>(set[4]) = column_vector<yvo::slice>(3);
    std::get<column_vector<yvo::slice>>(set[5]) = column_vector<yvo::slice>(3);
    ASSERT_EQ(sort_by_timestamp(set), yvo_e_ok);
    EXPECT_EQ(std::get<column_vector<std::int64_t>>(set[1]), (column_vector<std::int64_t>{10, 20, 30}));

    order_columns big;
    big.push_back(column_vector<yvo::timespec>{});
    big.push_back(column_vector<std::int64_t>{});
    for (std::int64_t k = 1000; k-- > 0;) {
        std::get<0 + 2>(big[0]).push_back({k - 500, static_cast<std::int64_t>(k % 7)});
        std::get<1>(big[1]).push_back(k);
    }
    ASSERT_EQ(sort_by_timestamp(big), yvo_e_ok) << "the radix path, negative seconds included";
    const auto & sorted = std::get<2>(big[0]);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    EXPECT_EQ(std::get<1>(big[1]).front(), 0);

    order_columns runs;
    runs.push_back(column_vector<yvo::timespec>{{1, 0}, {5, 0}, {1, 0}, {3, 0}});
    runs.push_back(column_vector<std::int64_t>{1, 2, 3, 4});
    ASSERT_EQ(merge_sorted(runs, 2), yvo_e_ok);
    EXPECT_EQ(std::get<1>(runs[1]), (column_vector<std::int64_t>{1, 3, 4, 2}));

    order_columns odd;
    for (int k = 0; k < 5; ++k)
        odd.push_back(column_vector<yvo::timespec>{{2, 0}, {1, 0}});
    EXPECT_EQ(sort_by_timestamp(odd), yvo_e_internal_local) << "a width other than 2, 6 and 7";
    std::get<1>(runs[1]).pop_back();
    EXPECT_EQ(sort_by_timestamp(runs), yvo_e_internal_local) << "columns of unequal length";
}

} // namespace YVO_FILE_ID
