// The Coinbase order loading and replay over a source in memory: tables
// merged by sequence, reads that fail or come back wrong, replay points,
// snapshots stored and used again, and the faults the replay refuses.

#include "query/finance/coinbase_replay.hpp"

#include "book_rows.hpp"
#include "client/support/log_capture.hpp"
#include "errors/api_exception.hpp"
#include "fake_market_source.hpp"
#include "query/finance/coinbase_snapshot_check.hpp"
#include "query/finance/coinbase_snapshot_keys.hpp"
#include "query/support/prepared_select.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::finance;
using namespace yvo::finance::coinbase;
using testing_source = yvo::finance::testing::fake_market_source;
using yvo::finance::testing::rows_text;
using yvo::finance::testing::select_of;

constexpr const char * bids = "coinbase/btc_usd/buy_orders";
constexpr const char * asks = "coinbase/btc_usd/sell_orders";

struct coinbase_event
{
    std::int64_t at;
    std::int64_t sequence;
    std::string type;
    int order;
    double price;
    double size;
    std::string reason = "";
    std::int64_t nanoseconds = 0;
};

std::string uuid_text(int order)
{
    return fmt::format("00000000-0000-0000-0000-{:012d}", order);
}

void store(testing_source & source, const std::string & table, const std::vector<coinbase_event> & events)
{
    std::vector<yvo::timespec> times;
    std::vector<std::int64_t> sequences;
    std::vector<std::string> types, reasons, ids;
    std::vector<double> prices, sizes, funds;
    for (const auto & e : events) {
        times.push_back({e.at, e.nanoseconds});
        sequences.push_back(e.sequence);
        types.push_back(e.type);
        reasons.push_back(e.reason);
        ids.push_back(e.order < 0 ? "nope" : uuid_text(e.order));
        prices.push_back(e.price);
        sizes.push_back(e.size);
        funds.push_back(0);
    }
    source.add(table, "sequence", times, sequences);
    source.add(table, "type", times, types);
    source.add(table, "reason", times, reasons);
    source.add(table, "order_id", times, ids);
    source.add(table, "price", times, prices);
    source.add(table, "size", times, sizes);
    source.add(table, "funds", times, funds);
}

struct coinbase_book : ::testing::Test
{
    testing_source source;
    client::test_support::log_capture logs{log::level::warning};

    orderbook_result replay(const time_spec & timeline, execution_mode mode = execution_mode::top,
                            order_level_limit limit = {})
    {
        orderbook_executor executor{source};
        EXPECT_EQ(executor.turbocharge(select_of({bids, asks})), yvo_e_ok);
        return executor.make_orderbook(mode, "BTC-USD", {}, timeline, limit);
    }

    // The names of the snapshots of the book of bids and asks.
    std::string stem()
    {
        const std::vector<yvo::alias<>> tables{make_alias(bids), make_alias(asks)};
        return make_snapshot_stem("BTC-USD", describe_tables(source, tables));
    }

    void store_default_book()
    {
        store(source, bids,
              {{1000, 2, "open", 1, 100, 1},
               {1010, 4, "open", 2, 101, 2},
               {1200, 6, "done", 2, 101, 0, "filled"}});
        store(source, asks,
              {{1000, 1, "open", 3, 105, 1}, {1005, 3, "open", 4, 104, 3}, {1190, 5, "received", 5, 0, 0}});
    }
};

TEST_F(coinbase_book, tables_merge_by_sequence_with_sides_from_their_names)
{
    store_default_book();
    coinbase_orders_fetcher fetcher{source};
    ASSERT_EQ(fetcher.prepare(select_of({bids, asks})), yvo_e_ok);
    const fetch_result fetched = fetcher.fetch({{0, 0}, {2000, 0}});
    ASSERT_EQ(fetched.error, yvo_e_ok);
    EXPECT_EQ(std::get<column_vector<std::int64_t>>(fetched.columns[5]),
              (column_vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(std::get<column_vector<std::int64_t>>(fetched.columns[1]),
              (column_vector<std::int64_t>{0, 1, 0, 1, 0, 1}))
        << "only the table whose name holds \"buy\" gives buy rows";

    const auto [code, range] = fetcher.data_range({{0, 0}, {2000, 0}});
    EXPECT_EQ(code, yvo_e_ok);
    EXPECT_EQ(range, (time::interval{{1000, 0}, {1200, 0}}));
    EXPECT_EQ(fetcher.data_range({{5000, 0}, {6000, 0}}).second, time::interval{}) << "no data is no error";
    EXPECT_EQ(fetcher.fetch({{5000, 0}, {6000, 0}}).columns.size(), 0u);
}

TEST_F(coinbase_book, a_single_event_table_keeps_its_range)
{
    store(source, bids, {{5, 1, "open", 1, 1, 1}});
    store(source, asks, {{10, 2, "open", 2, 1, 1}, {20, 3, "open", 3, 1, 1}});
    coinbase_orders_fetcher fetcher{source};
    ASSERT_EQ(fetcher.prepare(select_of({bids, asks})), yvo_e_ok);
    EXPECT_EQ(fetcher.data_range({{0, 0}, {30, 0}}).second, (time::interval{{5, 0}, {20, 0}}));
}

TEST_F(coinbase_book, a_table_out_of_order_is_sorted_and_equal_sequences_keep_the_earlier_table)
{
    store(source, bids, {{10, 9, "open", 1, 1, 1}, {11, 3, "open", 2, 1, 1}, {12, 5, "open", 3, 1, 1}});
    store(source, asks, {{10, 5, "open", 4, 1, 1}, {11, -7, "open", 5, 1, 1}});
    coinbase_orders_fetcher fetcher{source};
    ASSERT_EQ(fetcher.prepare(select_of({bids, asks})), yvo_e_ok);
    const fetch_result fetched = fetcher.fetch({{0, 0}, {20, 0}});
    ASSERT_EQ(fetched.error, yvo_e_ok);
    EXPECT_EQ(std::get<column_vector<std::int64_t>>(fetched.columns[5]),
              (column_vector<std::int64_t>{-7, 3, 5, 5, 9}));
    EXPECT_EQ(std::get<column_vector<std::int64_t>>(fetched.columns[1]),
              (column_vector<std::int64_t>{0, 1, 1, 0, 1}));
}

TEST_F(coinbase_book, reads_that_fail_or_come_back_wrong_fail_the_fetch)
{
    store_default_book();
    coinbase_orders_fetcher fetcher{source};
    ASSERT_EQ(fetcher.prepare(select_of({bids, asks})), yvo_e_ok);
    const time::interval all{{0, 0}, {2000, 0}};

    source.fail_read_number = 10; // a read of the second table
    const auto failed = fetcher.fetch(all);
    EXPECT_EQ(failed.error, yvo_e_alias_not_found);
    EXPECT_TRUE(failed.columns.empty()) << "no row of the first table survives";
    source.fail_read_number = 0;

    source.wrong_kind_column = "sequence";
    EXPECT_EQ(fetcher.fetch(all).error, yvo_e_incompatible_type);
    EXPECT_THAT(logs.messages(),
                ::testing::Contains("when pulling data from the server, got an unexpected type for "
                                    "column sequence of table coinbase/btc_usd/buy_orders - expected "
                                    "18yvo_ts_int64_point"));
    source.wrong_kind_column.clear();

    source.short_column = "size";
    EXPECT_EQ(fetcher.fetch(all).error, yvo_e_internal_local) << "refused before sorting";
}

// Each column of a table is read by a request of its own, and a write
// without a transaction lands at once: one between two of those reads
// leaves the columns holding different rows, as many or not. The table is
// read again, and its rows are those of the table after the write; a write
// that meets every read fails the fetch with a conflict that names the
// table and says to read again.
TEST_F(coinbase_book, a_write_between_the_reads_of_a_table_s_columns_makes_it_read_again)
{
    const std::vector<coinbase_event> stored_bids{
        {1000, 2, "open", 1, 100, 1}, {1010, 4, "open", 2, 101, 2}, {1200, 6, "done", 2, 101, 0, "filled"}};
    const std::vector<coinbase_event> asks_events{{1000, 1, "open", 3, 105, 1}, {1005, 3, "open", 4, 104, 3}};
    const coinbase_event later{1300, 7, "open", 5, 102, 1};
    const time::interval all{{0, 0}, {2000, 0}};
    // The bids once a write landed, after the read of the first column (the
    // sequence) of the fetch's first read of the table.
    const struct
    {
        const char * what;
        std::vector<coinbase_event> written;
    } cases[] = {
        {"a push", {stored_bids[0], stored_bids[1], stored_bids[2], later}},
        // As many rows, at other times: the columns' lengths agree.
        {"a DELETE and a push", {stored_bids[0], stored_bids[1], later}},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.what);
        // The oracle: the same fetch over the tables as the write left them.
        testing_source written;
        store(written, bids, c.written);
        store(written, asks, asks_events);
        coinbase_orders_fetcher model{written};
        ASSERT_EQ(model.prepare(select_of({bids, asks})), yvo_e_ok);
        const fetch_result expected = model.fetch(all);
        ASSERT_EQ(expected.error, yvo_e_ok);

        testing_source source;
        store(source, bids, stored_bids);
        store(source, asks, asks_events);
        bool landed = false;
        source.before_read = [&](const std::string & table, std::string_view column) {
            if (table != bids || column != "order_id" || landed) return;
            landed = true;
            store(source, bids, c.written);
        };
        coinbase_orders_fetcher fetcher{source};
        ASSERT_EQ(fetcher.prepare(select_of({bids, asks})), yvo_e_ok);
        const fetch_result fetched = fetcher.fetch(all);
        EXPECT_EQ(fetched.error, yvo_e_ok);
        EXPECT_TRUE(landed);
        EXPECT_EQ(rows_text(fetched.columns), rows_text(expected.columns));
    }

    // A push between the first two columns' reads at each read of the table.
    store(source, bids, stored_bids);
    store(source, asks, asks_events);
    std::vector<coinbase_event> pushed = stored_bids;
    source.before_read = [&](const std::string & table, std::string_view column) {
        if (table != bids || column != "order_id") return;
        pushed.push_back({pushed.back().at + 1, pushed.back().sequence + 1, "open", 9, 99, 1});
        store(source, bids, pushed);
    };
    coinbase_orders_fetcher fetcher{source};
    ASSERT_EQ(fetcher.prepare(select_of({bids, asks})), yvo_e_ok);
    try {
        const fetch_result fetched = fetcher.fetch(all);
        ADD_FAILURE() << "answered " << fetched.error << " with " << results_rows_count(fetched.columns)
                      << " rows";
    } catch (const api_exception & refused) {
        EXPECT_EQ(refused.code(), yvo_e_conflict);
        EXPECT_EQ(
            std::string{refused.what()},
            "The rows of table 'coinbase/btc_usd/buy_orders' changed between the reads of its columns "
            "at each of 5 attempts (a write without a transaction, such as a fast or asynchronous push, "
            "met the read): nothing of the read is handed out; read again");
    }
}

TEST_F(coinbase_book, top_rows_at_listed_points)
{
    store_default_book();
    const auto book = replay(std::vector<yvo::timespec>{{999, 0}, {1007, 0}, {1300, 0}});
    ASSERT_EQ(book.error, yvo_e_ok);
    EXPECT_EQ(book.rows.column_names,
              (query::scalable_list<std::string>{"$timestamp", "price", "amount", "side"}));
    // The narrowing moves the first point onto the first event.
    EXPECT_EQ(rows_text(book.rows),
              (std::vector<std::string>{"1000 100 1 BUY", "1000 105 1 SELL", "1007 100 1 BUY",
                                        "1007 104 3 SELL", "1300 100 1 BUY", "1300 104 3 SELL"}));
}

TEST_F(coinbase_book, full_and_collapsed_rows_under_a_limit)
{
    store(source, bids,
          {{10, 1, "open", 1, 99.0, 1},
           {10, 2, "open", 2, 99.4, 1},
           {10, 3, "open", 3, 99.6, 2},
           {10, 4, "open", 4, 100.0, 1},
           {10, 5, "open", 5, 100.0, 3}});
    store(source, asks, {{10, 6, "open", 6, 101.0, 1}});
    order_level_limit window;
    window.kind = level_limit_kind::abs_delta;
    window.abs_delta = 0.5;
    const std::vector<yvo::timespec> at{{10, 0}};
    EXPECT_EQ(rows_text(replay(at, execution_mode::full, window).rows),
              (std::vector<std::string>{"10 99.6 2 BUY", "10 100 1 BUY", "10 100 3 BUY", "10 101 1 SELL"}));
    EXPECT_EQ(rows_text(replay(at, execution_mode::collapsed, window).rows),
              (std::vector<std::string>{"10 99.6 2 BUY", "10 100 4 BUY", "10 101 1 SELL"}));
    order_level_limit two;
    two.kind = level_limit_kind::max_level;
    two.max_level = 2;
    EXPECT_EQ(rows_text(replay(at, execution_mode::full, two).rows).size(), 4u);
}

TEST_F(coinbase_book, grouped_ranges_follow_the_events)
{
    store_default_book();
    query::grouped_time_interval range{{900, 0}, {1300, 0}, time::duration{.seconds = 100}};
    const auto book = replay(range);
    ASSERT_EQ(book.error, yvo_e_ok);
    // Events span 1000..1200: points 1000, 1100, 1200 (the first grid point at
    // or after the last event).
    EXPECT_EQ(rows_text(book.rows),
              (std::vector<std::string>{"1000 100 1 BUY", "1000 105 1 SELL", "1100 101 2 BUY",
                                        "1100 104 3 SELL", "1200 100 1 BUY", "1200 104 3 SELL"}));

    query::grouped_time_interval zero_step{{900, 0}, {1300, 0}, time::duration{}};
    EXPECT_EQ(replay(zero_step).error, yvo_e_invalid_argument) << "never a replay point per nanosecond";
    EXPECT_TRUE(replay(zero_step).rows.column_names.empty());
    query::grouped_time_interval one_point{{1100, 0}, {1100, 1}, time::duration{}};
    EXPECT_EQ(replay(one_point).error, yvo_e_ok) << "a single instant is fine";
}

// The snapshots a run stores change nothing a later run of the statement
// answers: a range whose begin is its end, at the last event (where the
// first run stores its snapshot), and a point 1 ns before an event that a
// snapshot was stored at.
TEST_F(coinbase_book, one_statement_answers_one_way_once_it_has_run)
{
    store_default_book();
    const query::grouped_time_interval at_the_end{{1200, 0}, {1200, 0}, time::duration{.seconds = 60}};
    const auto first = replay(at_the_end);
    ASSERT_EQ(first.error, yvo_e_ok);
    EXPECT_EQ(rows_text(first.rows), (std::vector<std::string>{"1200 100 1 BUY", "1200 104 3 SELL"}));
    ASSERT_TRUE(source.blobs.contains(make_snapshot_key(stem(), {1200, 0})));
    EXPECT_EQ(rows_text(replay(at_the_end).rows), rows_text(first.rows));

    source.tables.clear();
    source.blobs.clear();
    store(source, bids, {{1000, 1, "open", 1, 100, 1, "", 999'999'999}});
    store(source, asks, {{1181, 2, "open", 2, 105, 1}});
    // Points every 180 s from the bid: 1000.999999999, 1180.999999999 and
    // 1360.999999999, the first at or after the ask.
    const query::grouped_time_interval grid{{900, 0}, {1400, 0}, time::duration{.seconds = 180}};
    const std::vector<std::string> expected{"1000.999999999 100 1 BUY", "1180.999999999 100 1 BUY",
                                            "1360.999999999 100 1 BUY", "1360.999999999 105 1 SELL"};
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(rows_text(replay(grid).rows), expected) << "run " << run;
    EXPECT_TRUE(source.blobs.contains(make_snapshot_key(stem(), {1181, 0})));
}

TEST_F(coinbase_book, snapshots_are_stored_and_a_replay_from_them_matches_one_without)
{
    // Events over 20 minutes: several 180-second quanta.
    std::vector<coinbase_event> buys, sells;
    for (int k = 0; k < 40; ++k) {
        const std::int64_t at = 1'700'000'000 + 30 * k;
        buys.push_back({at, 2 * k + 1, "open", k, 100.0 - k % 7, 1.0 + k % 3});
        sells.push_back({at, 2 * k + 2, k % 5 == 4 ? "done" : "open", k % 5 == 4 ? 1000 + k - 1 : 1000 + k,
                         110.0 + k % 4, 2.0, "canceled"});
    }
    store(source, bids, buys);
    store(source, asks, sells);
    const std::vector<yvo::timespec> points{{1'700'000'100, 0}, {1'700'000'500, 0}, {1'700'001'100, 0}};
    const auto first = replay(points, execution_mode::full);
    ASSERT_EQ(first.error, yvo_e_ok);
    ASSERT_FALSE(source.written_blobs.empty());
    for (const auto & name : source.written_blobs)
        EXPECT_TRUE(name.starts_with(stem() + "snap_2023_11_14t22_")) << name;
    const std::size_t stored = source.written_blobs.size();

    const auto second = replay(points, execution_mode::full);
    ASSERT_EQ(second.error, yvo_e_ok);
    EXPECT_EQ(rows_text(second.rows), rows_text(first.rows));
    EXPECT_EQ(source.written_blobs.size(), stored) << "no snapshot stored twice";

    // A replay of a later range starts from a stored snapshot and agrees with
    // the full replay at that instant.
    const auto later = replay(std::vector<yvo::timespec>{{1'700'001'100, 0}}, execution_mode::full);
    ASSERT_EQ(later.error, yvo_e_ok);
    auto expected = rows_text(first.rows);
    std::erase_if(expected, [](const std::string & row) { return !row.starts_with("1700001100 "); });
    EXPECT_EQ(rows_text(later.rows), expected);
}

// A WHERE that filters reads every table through a select of its own (the
// nodes apply the WHERE; this source does not, so the rows are the same as
// those the range reads give), and the replay neither lists nor stores the
// product's snapshots, which hold the book of all its events.
TEST_F(coinbase_book, a_filtered_sub_query_selects_each_table_and_leaves_the_snapshots_alone)
{
    store_default_book();
    const std::vector<yvo::timespec> points{{999, 0}, {1007, 0}, {1300, 0}};
    const auto whole = replay(points, execution_mode::full);
    ASSERT_EQ(whole.error, yvo_e_ok);
    ASSERT_FALSE(source.written_blobs.empty());
    const std::size_t listings = source.listed_prefixes.size();
    const std::size_t written = source.written_blobs.size();

    orderbook_executor executor{source};
    ASSERT_EQ(executor.turbocharge(query::test_support::parse_select(
                  fmt::format("SELECT * FROM \"{}\", \"{}\" WHERE sequence > 0", bids, asks))),
              yvo_e_ok);
    EXPECT_EQ(source.prepared_tables, (std::vector<std::string>{bids, asks}));
    const auto filtered = executor.make_orderbook(execution_mode::full, "BTC-USD", {}, points, {});
    ASSERT_EQ(filtered.error, yvo_e_ok);
    EXPECT_EQ(rows_text(filtered.rows), rows_text(whole.rows));
    EXPECT_FALSE(source.selected_ranges.empty());
    EXPECT_EQ(source.listed_prefixes.size(), listings);
    EXPECT_EQ(source.written_blobs.size(), written);
    EXPECT_THAT(logs.messages(), ::testing::Contains(::testing::StartsWith(
                                     "the sub-query of BTC-USD selects some of its events: the replay starts "
                                     "a day before ")));
}

TEST_F(coinbase_book, a_damaged_snapshot_is_not_used)
{
    store_default_book();
    source.blobs[make_snapshot_key(stem(), {995, 0})] = {0x05, 0x01, 0x0D};
    const auto book = replay(std::vector<yvo::timespec>{{1007, 0}});
    ASSERT_EQ(book.error, yvo_e_ok);
    EXPECT_EQ(rows_text(book.rows).size(), 2u);
    const auto messages = logs.messages();
    EXPECT_THAT(messages, ::testing::Contains(::testing::StartsWith("could not restore snapshot " + stem() +
                                                                    "snap_1970_01_01t00_16_35z.000000000")));
    EXPECT_THAT(messages,
                ::testing::Contains(::testing::StartsWith("can't find a valid snapshot for BTC-USD at ")));
}

// A snapshot is taken only while its tables hold the events it was made
// from: one whose events were removed since, or one of other tables stored
// under the book's name, is passed over; the replay gives the book of the
// events the tables hold, and replaces such a snapshot where it stores one.
TEST_F(coinbase_book, a_snapshot_of_other_events_is_passed_over)
{
    store_default_book();
    const std::vector<yvo::timespec> at_1300{{1300, 0}};
    ASSERT_EQ(rows_text(replay(at_1300).rows),
              (std::vector<std::string>{"1300 100 1 BUY", "1300 104 3 SELL"}));
    const std::string stored = make_snapshot_key(stem(), {1200, 0});
    ASSERT_TRUE(source.blobs.contains(stored));

    // The ask of 104 taken out of the table.
    store(source, asks, {{1000, 1, "open", 3, 105, 1}, {1190, 5, "received", 5, 0, 0}});
    const std::size_t sums = source.sums;
    EXPECT_EQ(rows_text(replay(at_1300).rows),
              (std::vector<std::string>{"1300 100 1 BUY", "1300 105 1 SELL"}));
    EXPECT_GT(source.sums, sums) << "the snapshot was checked";
    EXPECT_THAT(logs.messages(),
                ::testing::Contains(::testing::StartsWith("could not restore snapshot " + stored +
                                                          ": its tables hold other events")));
    // Stored again from the events as they are: the next run takes it.
    const auto again = logs.messages().size();
    EXPECT_EQ(rows_text(replay(at_1300).rows),
              (std::vector<std::string>{"1300 100 1 BUY", "1300 105 1 SELL"}));
    for (std::size_t k = again; k < logs.messages().size(); ++k)
        EXPECT_FALSE(logs.messages()[k].starts_with("could not restore")) << logs.messages()[k];

    // Another book's snapshot under this book's name: its record names other
    // tables.
    snapshot_record foreign;
    foreign.tables = "9:elsewhere;";
    foreign.events = {{900, 0}, {1250, 0}};
    foreign.tallies = {{1, 1}, {1, 1}};
    const auto planted = encode_snapshot(stored, foreign, yvo::slice{});
    source.blobs[stored] = planted;
    EXPECT_EQ(rows_text(replay(at_1300).rows),
              (std::vector<std::string>{"1300 100 1 BUY", "1300 105 1 SELL"}));
    EXPECT_THAT(logs.messages(), ::testing::Contains("could not restore snapshot " + stored +
                                                     ": it was made from other tables"));
}

// A snapshot is sealed with its key, its record, its tables' figures (which
// only a reader of the tables can give) and its state: one whose state was
// changed in its entry, or that was copied under the key of another time, is
// passed over, and the replay gives the book of the events.
TEST_F(coinbase_book, a_snapshot_changed_in_its_entry_or_moved_to_another_key_is_passed_over)
{
    store_default_book();
    const std::vector<yvo::timespec> at_1300{{1300, 0}};
    const auto truth = rows_text(replay(at_1300).rows);
    ASSERT_EQ(truth, (std::vector<std::string>{"1300 100 1 BUY", "1300 104 3 SELL"}));
    const std::string stored = make_snapshot_key(stem(), {1200, 0});
    ASSERT_TRUE(source.blobs.contains(stored));
    const auto sealed = source.blobs.at(stored);

    auto changed = sealed;
    changed.back() ^= 0x01;
    source.blobs[stored] = changed;
    EXPECT_EQ(rows_text(replay(at_1300).rows), truth);
    EXPECT_THAT(logs.messages(),
                ::testing::Contains(::testing::StartsWith("could not restore snapshot " + stored +
                                                          ": its tables hold other events")));

    source.blobs.erase(stored);
    const std::string later = make_snapshot_key(stem(), {1250, 0});
    source.blobs[later] = sealed;
    EXPECT_EQ(rows_text(replay(at_1300).rows), truth);
    EXPECT_THAT(logs.messages(),
                ::testing::Contains(::testing::StartsWith("could not restore snapshot " + later +
                                                          ": its tables hold other events")));
}

// A snapshot a replay jumps to between its points that does not hold its
// book is passed over: the replay goes on from its own book, as without it.
TEST_F(coinbase_book, a_later_snapshot_passed_over_leaves_the_replay_going)
{
    store_default_book();
    const std::vector<yvo::timespec> points{{1007, 0}, {1300, 0}};
    const auto whole = replay(points, execution_mode::full);
    ASSERT_EQ(whole.error, yvo_e_ok);
    source.blobs.clear();
    source.blobs[make_snapshot_key(stem(), {1100, 0})] = {0x05, 0x01, 0x0D};
    const auto passed = replay(points, execution_mode::full);
    ASSERT_EQ(passed.error, yvo_e_ok);
    EXPECT_EQ(rows_text(passed.rows), rows_text(whole.rows));
    EXPECT_THAT(logs.messages(), ::testing::Contains(::testing::StartsWith(
                                     "could not restore snapshot " + stem() + "snap_1970_01_01t00_18_20z")));
}

TEST_F(coinbase_book, failed_snapshot_writes_do_not_stop_the_replay)
{
    store_default_book();
    source.fail_blob_writes = true;
    const auto book = replay(std::vector<yvo::timespec>{{1300, 0}});
    EXPECT_EQ(book.error, yvo_e_ok);
    EXPECT_EQ(rows_text(book.rows).size(), 2u);
    EXPECT_THAT(logs.messages(),
                ::testing::Contains(::testing::StartsWith("could not store snapshot for BTC-USD at ")));
}

TEST_F(coinbase_book, a_failing_step_drops_every_row)
{
    store_default_book();
    source.fail_read_number = 20; // inside the second step
    const auto book = replay(std::vector<yvo::timespec>{{1000, 0}, {1007, 0}, {1300, 0}});
    EXPECT_EQ(book.error, yvo_e_alias_not_found);
    EXPECT_TRUE(book.rows.column_names.empty());
    EXPECT_TRUE(book.rows.rows.empty());
}

TEST_F(coinbase_book, an_unparsable_order_id_ends_the_replay)
{
    store(source, bids, {{1000, 1, "open", 1, 100, 1}, {1001, 2, "open", -1, 100, 1}});
    store(source, asks, {});
    const auto book = replay(std::vector<yvo::timespec>{{1005, 0}});
    EXPECT_EQ(book.error, yvo_e_invalid_argument);
    EXPECT_THAT(logs.messages(),
                ::testing::Contains("the order id of sequence 2 in coinbase/btc_usd/buy_orders, "
                                    "coinbase/btc_usd/sell_orders is not a UUID"));
}

} // namespace YVO_FILE_ID
