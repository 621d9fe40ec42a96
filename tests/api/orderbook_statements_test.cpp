// ORDERBOOK and SLIPPAGE through yvo_query against the test cluster: order
// events pushed with yvo_exp_batch_push, books rebuilt by both engines, the
// Coinbase snapshots stored as blobs and used again, and the statements
// refused with their codes.

#include "api_test_support.hpp"
#include "client/support/log_capture.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;

// 2024-01-02 00:00 UTC.
constexpr std::int64_t day = 1'704'153'600;
constexpr std::int64_t minute = 60;
constexpr std::int64_t hour = 3600;

std::string at(std::int64_t seconds)
{
    const std::time_t t = seconds;
    std::tm parts{};
    gmtime_r(&t, &parts);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", parts.tm_year + 1900, parts.tm_mon + 1,
                       parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

struct currenex_row
{
    std::int64_t at;
    std::int64_t order;
    const char * event;
    const char * side;
    double price;
    double amount;
};

struct book_rows
{
    yvo_error_t code = 0;
    std::vector<std::string> names;
    std::vector<std::string> rows;
    std::size_t scanned = 0;
};

std::string cell(const yvo_point_result_t & c)
{
    switch (c.type) {
    case yvo_query_result_double:
        return fmt::format("{}", std::bit_cast<double>(c.payload[0]));
    case yvo_query_result_int64:
        return std::to_string(static_cast<std::int64_t>(c.payload[0]));
    case yvo_query_result_timestamp:
        return std::to_string(static_cast<std::int64_t>(c.payload[0]));
    case yvo_query_result_string:
        return std::string{reinterpret_cast<const char *>(c.payload[0]),
                           static_cast<std::size_t>(c.payload[1])};
    default:
        return "<null>";
    }
}

book_rows query(connected_cluster & c, const std::string & text)
{
    book_rows out;
    yvo_query_result_t * result = nullptr;
    out.code = yvo_query(c.handle, text.c_str(), &result);
    if (result == nullptr) return out;
    out.scanned = result->scanned_point_count;
    for (std::size_t k = 0; k < result->column_count; ++k)
        out.names.emplace_back(result->column_names[k].data, result->column_names[k].length);
    for (std::size_t r = 0; r < result->row_count; ++r) {
        std::string line;
        for (std::size_t k = 0; k < result->column_count; ++k)
            line += (k ? " " : "") + cell(result->rows[r][k]);
        out.rows.push_back(std::move(line));
    }
    yvo_release(c.handle, result);
    return out;
}

void create(connected_cluster & c, const char * name, const std::vector<yvo_ts_column_info_ex_t> & columns)
{
    ASSERT_EQ(yvo_ts_create_ex(c.handle, name, 3'600'000, columns.data(), columns.size(), 0), yvo_e_ok)
        << name << ": " << last_error(c.handle).second;
}

const std::vector<yvo_ts_column_info_ex_t> currenex_columns{
    {"$timestamp", yvo_ts_column_timestamp, nullptr}, {"order_id", yvo_ts_column_int64, nullptr},
    {"price", yvo_ts_column_double, nullptr},         {"amount", yvo_ts_column_double, nullptr},
    {"event", yvo_ts_column_string, nullptr},         {"side", yvo_ts_column_string, nullptr}};

void push_currenex(connected_cluster & c, const char * table, const std::vector<currenex_row> & rows)
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> ids;
    std::vector<double> prices, amounts;
    std::vector<yvo_string_t> events, sides;
    for (const auto & r : rows) {
        times.push_back({r.at, 0});
        ids.push_back(r.order);
        prices.push_back(r.price);
        amounts.push_back(r.amount);
        events.push_back({r.event, std::strlen(r.event)});
        sides.push_back({r.side, std::strlen(r.side)});
    }
    const yvo_exp_batch_push_column_t columns[] = {{"order_id", yvo_ts_column_int64, ids.data()},
                                                   {"price", yvo_ts_column_double, prices.data()},
                                                   {"amount", yvo_ts_column_double, amounts.data()},
                                                   {"event", yvo_ts_column_string, events.data()},
                                                   {"side", yvo_ts_column_string, sides.data()}};
    yvo_exp_batch_push_table_t pushed{};
    pushed.name = table;
    pushed.data = {times.size(), 5, times.data(), columns};
    ASSERT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_fast, &pushed, nullptr, 1), yvo_e_ok)
        << last_error(c.handle).second;
}

struct currenex_cluster : ::testing::Test
{
    connected_cluster c{3};

    void SetUp() override { create(c, "fx", currenex_columns); }

    std::string book(const std::string & times, const char * mode = "FULL",
                     const char * select = "SELECT * FROM fx")
    {
        return fmt::format("ORDERBOOK(({}), {}, ENGINE=CURRENEX, PRODUCT='EUR-USD', MODE={})", select, times,
                           mode);
    }
};

TEST_F(currenex_cluster, a_cancelled_order_leaves_the_book)
{
    push_currenex(
        c, "fx",
        {{day + 9 * hour, 7, "NEW", "BUY", 10, 5}, {day + 9 * hour + 5 * minute, 7, "CANCEL", "BUY", 0, 0}});
    const auto result =
        query(c, book(fmt::format("({}, {})", at(day + 9 * hour + minute), at(day + 9 * hour + 6 * minute))));
    ASSERT_EQ(result.code, yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(result.names, (std::vector<std::string>{"$timestamp", "order_timestamp", "$table", "order_id",
                                                      "price", "amount", "side"}));
    EXPECT_EQ(result.rows, (std::vector<std::string>{
                               fmt::format("{} {} fx 7 10 5 BUY", day + 9 * hour + minute, day + 9 * hour)}));
}

TEST_F(currenex_cluster, grid_points_and_collapsed_levels)
{
    std::vector<currenex_row> rows;
    for (int k = 0; k < 5; ++k)
        rows.push_back({day + 10 * hour + 7 * minute + 7 * k * minute, k, "NEW", "SELL", 100.0 + k, 1});
    rows.push_back({day + 10 * hour + 38 * minute, 10, "NEW", "BUY", 101, 1});
    rows.push_back({day + 10 * hour + 38 * minute, 11, "NEW", "BUY", 101, 2});
    rows.push_back({day + 10 * hour + 38 * minute, 12, "NEW", "BUY", 100, 4});
    push_currenex(c, "fx", rows);
    const auto grid =
        query(c, book(fmt::format("({}, {}, 900s)", at(day + 10 * hour), at(day + 11 * hour)), "COLLAPSED"));
    ASSERT_EQ(grid.code, yvo_e_ok) << last_error(c.handle).second;
    std::vector<std::string> instants;
    for (const auto & row : grid.rows)
        if (instants.empty() || !row.starts_with(instants.back()))
            instants.push_back(row.substr(0, row.find(' ')));
    EXPECT_EQ(instants, (std::vector<std::string>{std::to_string(day + 10 * hour + 15 * minute),
                                                  std::to_string(day + 10 * hour + 30 * minute),
                                                  std::to_string(day + 10 * hour + 45 * minute)}));
    const std::string last = std::to_string(day + 10 * hour + 45 * minute);
    std::vector<std::string> bids;
    for (const auto & row : grid.rows)
        if (row.starts_with(last) && row.ends_with("BUY")) bids.push_back(row.substr(last.size() + 1));
    EXPECT_EQ(bids, (std::vector<std::string>{"101 3 BUY", "100 4 BUY"}));

    // SLIPPAGE over the collapsed book: a sell of 500 takes the best bid level.
    const auto slipped = query(c, fmt::format("SLIPPAGE(({}), SELL, 202)",
                                              book(fmt::format("({})", at(day + 11 * hour)), "COLLAPSED")));
    ASSERT_EQ(slipped.code, yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(slipped.names, (std::vector<std::string>{"price", "amount", "side"}));
    EXPECT_EQ(slipped.rows, (std::vector<std::string>{"101 2 sell"}));
}

TEST_F(currenex_cluster, diff_only_keeps_changed_snapshots)
{
    push_currenex(c, "fx",
                  {{day + 1 * hour, 1, "NEW", "BUY", 101, 3},
                   {day + 1 * hour, 2, "NEW", "SELL", 102, 1},
                   {day + 3 * hour, 1, "NEW", "BUY", 101, 2},
                   {day + 4 * hour, 2, "CANCEL", "SELL", 0, 0}});
    const auto result = query(c, book(fmt::format("({}, {}, {}, {})", at(day + hour), at(day + 2 * hour),
                                                  at(day + 3 * hour), at(day + 4 * hour)),
                                      "COLLAPSED_DIFF_ONLY"));
    ASSERT_EQ(result.code, yvo_e_ok) << last_error(c.handle).second;
    const std::string s1 = std::to_string(day + hour), s3 = std::to_string(day + 3 * hour);
    EXPECT_EQ(result.rows, (std::vector<std::string>{s1 + " 101 3 BUY", s1 + " 102 1 SELL", s3 + " 101 2 BUY",
                                                     s3 + " 102 1 SELL"}));
}

TEST_F(currenex_cluster, a_where_clause_filters_the_events)
{
    push_currenex(c, "fx", {{day + hour, 1, "NEW", "BUY", 101, 3}, {day + hour, 2, "NEW", "BUY", 99, 1}});
    const auto result =
        query(c, book(fmt::format("({})", at(day + 2 * hour)), "FULL", "SELECT * FROM fx WHERE price > 100"));
    ASSERT_EQ(result.code, yvo_e_ok) << last_error(c.handle).second;
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_TRUE(result.rows[0].ends_with("fx 1 101 3 BUY")) << result.rows[0];
}

TEST_F(currenex_cluster, statements_refused_with_their_codes)
{
    create(c, "fy", currenex_columns);
    const std::string when = fmt::format("({})", at(day + 2 * hour));
    EXPECT_EQ(query(c, book(when, "FULL", "SELECT * FROM fx, fy")).code, yvo_e_invalid_argument);
    EXPECT_EQ(query(c, book(when, "FULL", "SELECT price FROM fx GROUP BY price")).code, yvo_e_invalid_query);
    EXPECT_EQ(query(c, fmt::format("ORDERBOOK((SELECT * FROM fx), {}, ENGINE=COINBASE, PRODUCT='BTC-USD', "
                                   "MODE=COLLAPSED_DIFF_ONLY)",
                                   when))
                  .code,
              yvo_e_not_implemented);
    const std::size_t before = c.nodes.requests().size();
    for (const char * value : {"0", "-1"})
        EXPECT_EQ(query(c, fmt::format("SLIPPAGE(({}), BUY, {})", book(when), value)).code,
                  yvo_e_invalid_argument);
    EXPECT_EQ(
        query(c, fmt::format("ORDERBOOK((SELECT * FROM fx), {}, ENGINE=COINBASE, PRODUCT='../btc', MODE=TOP)",
                             when))
            .code,
        yvo_e_invalid_argument);
    EXPECT_EQ(c.nodes.requests().size(), before) << "refused before any request";
}

struct coinbase_row
{
    yvo_timespec_t at;
    std::int64_t sequence;
    const char * type;
    std::int64_t order;
    double price;
    double size;
    const char * reason = "";
};

std::string order_uuid(std::int64_t order)
{
    return fmt::format("00000000-0000-0000-0000-{:012d}", order);
}

void push_coinbase(connected_cluster & c, const char * table, const std::vector<coinbase_row> & rows)
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> sequences;
    std::vector<std::string> id_texts;
    std::vector<yvo_string_t> ids, types, reasons;
    std::vector<double> prices, sizes, funds;
    for (const auto & r : rows) {
        times.push_back(r.at);
        sequences.push_back(r.sequence);
        id_texts.push_back(order_uuid(r.order));
        types.push_back({r.type, std::strlen(r.type)});
        reasons.push_back({r.reason, std::strlen(r.reason)});
        prices.push_back(r.price);
        sizes.push_back(r.size);
        funds.push_back(0);
    }
    for (const auto & text : id_texts)
        ids.push_back({text.data(), text.size()});
    const yvo_exp_batch_push_column_t columns[] = {
        {"sequence", yvo_ts_column_int64, sequences.data()}, {"order_id", yvo_ts_column_string, ids.data()},
        {"type", yvo_ts_column_string, types.data()},        {"reason", yvo_ts_column_string, reasons.data()},
        {"price", yvo_ts_column_double, prices.data()},      {"size", yvo_ts_column_double, sizes.data()},
        {"funds", yvo_ts_column_double, funds.data()}};
    yvo_exp_batch_push_table_t pushed{};
    pushed.name = table;
    pushed.data = {times.size(), 7, times.data(), columns};
    ASSERT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_fast, &pushed, nullptr, 1), yvo_e_ok)
        << last_error(c.handle).second;
}

// Opens every 30 s from `start`, sequences two apart from `first_sequence`,
// every fourth event cancelling the order before it.
void push_coinbase(connected_cluster & c, const char * table, std::int64_t first_sequence, std::int64_t count,
                   std::int64_t start)
{
    std::vector<coinbase_row> rows;
    for (std::int64_t k = 0; k < count; ++k) {
        const bool cancel = k % 4 == 3;
        const std::int64_t sequence = first_sequence + 2 * k;
        rows.push_back({{start + 30 * k, 0},
                        sequence,
                        cancel ? "done" : "open",
                        cancel ? sequence - 2 : sequence,
                        100.0 + static_cast<double>(k % 5),
                        1.0 + static_cast<double>(k % 3),
                        cancel ? "canceled" : ""});
    }
    push_coinbase(c, table, rows);
}

void create_coinbase(connected_cluster & c, const char * table)
{
    create(c, table,
           {{"$timestamp", yvo_ts_column_timestamp, nullptr},
            {"sequence", yvo_ts_column_int64, nullptr},
            {"order_id", yvo_ts_column_string, nullptr},
            {"type", yvo_ts_column_symbol, "cbt"},
            {"reason", yvo_ts_column_symbol, "cbr"},
            {"price", yvo_ts_column_double, nullptr},
            {"size", yvo_ts_column_double, nullptr},
            {"funds", yvo_ts_column_double, nullptr}});
}

TEST(coinbase_cluster, snapshots_are_stored_and_a_replay_from_them_gives_the_same_rows)
{
    connected_cluster c{3};
    for (const char * table : {"btc_buy", "btc_sell"})
        create_coinbase(c, table);
    const std::int64_t start = 1'700'000'000;
    push_coinbase(c, "btc_buy", 1, 40, start);
    push_coinbase(c, "btc_sell", 2, 40, start + 15);
    const std::string text =
        fmt::format("ORDERBOOK((SELECT * FROM btc_buy, btc_sell), ({}, {}, {}), ENGINE=COINBASE, "
                    "PRODUCT='BTC-USD', MODE=FULL)",
                    at(start + 100), at(start + 500), at(start + 1100));
    const auto first = query(c, text);
    ASSERT_EQ(first.code, yvo_e_ok) << last_error(c.handle).second;
    ASSERT_FALSE(first.rows.empty());

    // Under the product, in the book of these tables: one stem before every
    // time.
    const char ** names = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(yvo_prefix_get(c.handle, "coinbase/btc_usd_orders/", 1000, &names, &count), yvo_e_ok);
    EXPECT_GE(count, 2u);
    std::set<std::string> stems;
    for (std::size_t k = 0; k < count; ++k) {
        const std::string_view name{names[k]};
        stems.emplace(name.substr(0, name.find("/snap_") + 1));
    }
    yvo_release(c.handle, names);
    ASSERT_EQ(stems.size(), 1u);
    const std::string stem = *stems.begin();

    const auto second = query(c, text);
    ASSERT_EQ(second.code, yvo_e_ok);
    EXPECT_EQ(second.rows, first.rows);

    // A damaged snapshot is passed over: the replay starts earlier and agrees.
    const char damaged[] = {0x05, 0x01, 0x0D};
    const std::string planted = stem + "snap_2023_11_14t22_14_00z.000000000";
    const yvo_error_t written = yvo_blob_update(c.handle, planted.c_str(), damaged, sizeof damaged, 0);
    ASSERT_TRUE(written == yvo_e_ok || written == yvo_e_ok_created) << written;
    const auto third =
        query(c, fmt::format("ORDERBOOK((SELECT * FROM btc_buy, btc_sell), ({}), ENGINE=COINBASE, "
                             "PRODUCT='BTC-USD', MODE=FULL)",
                             at(start + 500)));
    ASSERT_EQ(third.code, yvo_e_ok);
    std::vector<std::string> expected;
    for (const auto & row : first.rows)
        if (row.starts_with(std::to_string(start + 500))) expected.push_back(row);
    EXPECT_EQ(third.rows, expected);
}

// Two tables of one product: opens, cancels, fills, a partial fill and a
// change on both sides, a minute apart from 10:00, sequences 1 to 12.
struct coinbase_events : ::testing::Test
{
    connected_cluster c{3};
    const std::int64_t ten = day + 10 * hour;

    std::vector<coinbase_row> buys() const
    {
        return {{{ten, 0}, 1, "open", 1, 100, 1},
                {{ten + 2 * minute, 0}, 3, "open", 3, 101, 2},
                {{ten + 4 * minute, 0}, 5, "done", 1, 100, 1, "canceled"},
                {{ten + 6 * minute, 0}, 7, "open", 7, 99, 3},
                {{ten + 8 * minute, 0}, 9, "change", 3, 102, 1},
                {{ten + 10 * minute, 0}, 11, "open", 11, 98, 1}};
    }
    std::vector<coinbase_row> sells() const
    {
        return {{{ten + minute, 0}, 2, "open", 2, 105, 1},
                {{ten + 3 * minute, 0}, 4, "open", 4, 104, 2},
                {{ten + 5 * minute, 0}, 6, "done", 2, 105, 0, "filled"},
                {{ten + 7 * minute, 0}, 8, "open", 8, 106, 5},
                {{ten + 9 * minute, 0}, 10, "done", 4, 104, 0.5},
                {{ten + 11 * minute, 0}, 12, "open", 12, 103, 1}};
    }

    // The product's tables, holding the rows `keep` selects, each as `edit`
    // leaves it.
    void push(const std::string & product, bool (*keep)(const coinbase_row &),
              void (*edit)(coinbase_row &) = nullptr)
    {
        for (const auto & [side, rows] : {std::pair{"buy", buys()}, std::pair{"sell", sells()}}) {
            const std::string table = product + "_" + side;
            create_coinbase(c, table.c_str());
            std::vector<coinbase_row> kept;
            std::copy_if(rows.begin(), rows.end(), std::back_inserter(kept), keep);
            if (edit != nullptr) std::for_each(kept.begin(), kept.end(), edit);
            push_coinbase(c, table.c_str(), kept);
        }
    }

    static std::string book(const std::string & product, const std::string & times,
                            const std::string & where = "", const char * mode = "FULL")
    {
        return fmt::format("ORDERBOOK((SELECT * FROM {0}_buy, {0}_sell{1}), {2}, ENGINE=COINBASE, "
                           "PRODUCT='{0}', MODE={3})",
                           product, where.empty() ? "" : " WHERE " + where, times, mode);
    }

    std::vector<std::string> rows_at(std::int64_t seconds, std::vector<std::string> cells) const
    {
        for (auto & row : cells)
            row = std::to_string(seconds) + " " + row;
        return cells;
    }
};

TEST_F(coinbase_events, a_where_clause_filters_the_events)
{
    push("r2", [](const coinbase_row &) { return true; });
    const std::int64_t later = ten + 30 * minute;
    const std::string when = fmt::format("({})", at(later));
    const struct
    {
        std::string where;
        std::vector<std::string> rows;
    } cases[] = {
        {"", {"98 1 BUY", "99 3 BUY", "102 1 BUY", "103 1 SELL", "104 0.5 SELL", "106 5 SELL"}},
        // The change of 10:08 and everything after it is left out.
        {"sequence < 8", {"99 3 BUY", "101 2 BUY", "104 2 SELL"}},
        // The open of order 1 and its cancel are both left out.
        {"price > 100", {"102 1 BUY", "103 1 SELL", "104 0.5 SELL", "106 5 SELL"}},
        {"type = 'open'",
         {"98 1 BUY", "99 3 BUY", "100 1 BUY", "101 2 BUY", "103 1 SELL", "104 2 SELL", "105 1 SELL",
          "106 5 SELL"}},
        // A type no row holds reads as in a SELECT: equal to no row, and
        // left out of an IN list.
        {"type = 'match'", {}},
        // Under NOT a type keeps its text, which the nodes compare with the
        // symbols' texts.
        {"NOT (type = 'change')",
         {"98 1 BUY", "99 3 BUY", "101 2 BUY", "103 1 SELL", "104 0.5 SELL", "106 5 SELL"}},
        {"type NOT IN ('done', 'match')",
         {"98 1 BUY", "99 3 BUY", "100 1 BUY", "102 1 BUY", "103 1 SELL", "104 2 SELL", "105 1 SELL",
          "106 5 SELL"}},
        {"type != 'match'",
         {"98 1 BUY", "99 3 BUY", "102 1 BUY", "103 1 SELL", "104 0.5 SELL", "106 5 SELL"}},
        {"type IN ('open', 'match')",
         {"98 1 BUY", "99 3 BUY", "100 1 BUY", "101 2 BUY", "103 1 SELL", "104 2 SELL", "105 1 SELL",
          "106 5 SELL"}},
    };
    for (const auto & w : cases) {
        const auto got = query(c, book("r2", when, w.where));
        ASSERT_EQ(got.code, yvo_e_ok) << w.where << ": " << last_error(c.handle).second;
        EXPECT_EQ(got.rows, rows_at(later, w.rows)) << w.where;
    }
}

// A WHERE gives the book of tables that would hold only the rows it
// selects: the replay points of a range follow its events, and no stored
// snapshot of the product stands in for them.
TEST_F(coinbase_events, a_filtered_replay_is_the_replay_of_the_rows_it_selects)
{
    push("r2", [](const coinbase_row &) { return true; });
    push("f2", [](const coinbase_row & r) { return r.sequence < 8; });
    push("p2", [](const coinbase_row & r) { return r.price > 100; });
    const std::string grid = fmt::format("({}, {}, 150s)", at(day + 9 * hour), at(day + 11 * hour));
    for (int run = 0; run < 2; ++run) {
        // The product's own replay stores snapshots that the filtered ones
        // must not read.
        ASSERT_EQ(query(c, book("r2", grid)).code, yvo_e_ok);
        for (const auto & [copy, where] : {std::pair{"f2", "sequence < 8"}, std::pair{"p2", "price > 100"}}) {
            const auto filtered = query(c, book("r2", grid, where));
            ASSERT_EQ(filtered.code, yvo_e_ok) << where << ": " << last_error(c.handle).second;
            const auto expected = query(c, book(copy, grid));
            ASSERT_EQ(expected.code, yvo_e_ok);
            ASSERT_FALSE(expected.rows.empty());
            EXPECT_EQ(filtered.rows, expected.rows) << where << ", run " << run;
        }
    }
}

// One statement answers one way, whatever snapshots earlier runs stored.
TEST_F(coinbase_events, a_replay_answers_the_same_once_it_has_run)
{
    push("r2", [](const coinbase_row &) { return true; });
    const std::int64_t last = ten + 11 * minute;
    // A range whose begin is its end, at the last event: the first run stores
    // its snapshot there.
    const std::string point = fmt::format("({0}, {0}, 1min)", at(last));
    const auto first = query(c, book("r2", point));
    ASSERT_EQ(first.code, yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(first.rows, rows_at(last, {"98 1 BUY", "99 3 BUY", "102 1 BUY", "103 1 SELL", "104 0.5 SELL",
                                         "106 5 SELL"}));
    const auto second = query(c, book("r2", point));
    ASSERT_EQ(second.code, yvo_e_ok);
    EXPECT_EQ(second.rows, first.rows);
}

// A snapshot holds the book of the events its tables held when it was made:
// once events before it are removed or added, changed in place or written
// again with their sequences and times, or its tables are made again with
// other rows, a replay passes over it and gives the book of the rows the
// tables hold now, as tables holding only those rows do.
TEST_F(coinbase_events, a_snapshot_outlives_no_change_of_the_events_it_holds)
{
    const std::string when = fmt::format("({})", at(ten + 30 * minute));
    const auto all = [](const coinbase_row &) { return true; };
    const struct
    {
        const char * what;
        std::vector<std::string> change;
        bool (*kept)(const coinbase_row &);
        std::vector<coinbase_row> added;
        void (*edit)(coinbase_row &) = nullptr;
    } cases[] = {
        {"an open removed",
         {"DELETE FROM s2_buy WHERE sequence = 11"},
         [](const coinbase_row & r) { return r.sequence != 11; },
         {}},
        {"a cancel removed",
         {"DELETE FROM s2_sell WHERE sequence = 10"},
         [](const coinbase_row & r) { return r.sequence != 10; },
         {}},
        {"an open added between the events",
         {"INSERT INTO s2_sell ($timestamp, sequence, order_id, type, reason, price, size, funds) VALUES "
          "(2024-01-02T10:00:30, 13, '00000000-0000-0000-0000-000000000013', 'open', '', 107.0, 4.0, 0.0)"},
         [](const coinbase_row &) { return true; },
         {{{day + 10 * hour + 30, 0}, 13, "open", 13, 107, 4}}},
        {"the tables made again with fewer events",
         {"DROP TABLE s2_buy", "DROP TABLE s2_sell"},
         [](const coinbase_row & r) { return r.sequence < 8; },
         {}},
        {"the price of an open changed in place",
         {"UPDATE s2_buy SET price = 97.0 WHERE sequence = 7"},
         all,
         {},
         [](coinbase_row & r) { r.price = r.sequence == 7 ? 97 : r.price; }},
        {"the size of an open changed in place",
         {"UPDATE s2_sell SET size = 4.0 WHERE sequence = 8"},
         all,
         {},
         [](coinbase_row & r) { r.size = r.sequence == 8 ? 4 : r.size; }},
        {"the type of an open changed in place",
         {"UPDATE s2_buy SET type = 'received' WHERE sequence = 11"},
         all,
         {},
         [](coinbase_row & r) { r.type = r.sequence == 11 ? "received" : r.type; }},
        {"an open removed and written again with its sequence and time",
         {"DELETE FROM s2_sell WHERE sequence = 12",
          "INSERT INTO s2_sell ($timestamp, sequence, order_id, type, reason, price, size, funds) VALUES "
          "(2024-01-02T10:11:00, 12, '00000000-0000-0000-0000-000000000012', 'open', '', 108.0, 1.0, 0.0)"},
         all,
         {},
         [](coinbase_row & r) { r.price = r.sequence == 12 ? 108 : r.price; }},
    };
    int number = 0;
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        // Each case its own tables and product, and a copy of what they keep.
        const std::string tables = fmt::format("s{}", ++number);
        const std::string copy = fmt::format("k{}", number);
        push(tables, [](const coinbase_row &) { return true; });
        const auto before = query(c, book(tables, when));
        ASSERT_EQ(before.code, yvo_e_ok) << last_error(c.handle).second;
        ASSERT_EQ(query(c, book(tables, when)).rows, before.rows) << "the second run starts from a snapshot";
        for (std::string statement : one.change) {
            statement.replace(statement.find("s2_"), 2, tables);
            ASSERT_EQ(query(c, statement).code, yvo_e_ok) << statement << ": " << last_error(c.handle).second;
        }
        if (one.change.front().starts_with("DROP")) push(tables, one.kept);
        push(copy, one.kept, one.edit);
        if (!one.added.empty()) push_coinbase(c, (copy + "_sell").c_str(), one.added);
        const auto expected = query(c, book(copy, when));
        ASSERT_EQ(expected.code, yvo_e_ok);
        ASSERT_NE(expected.rows, before.rows);
        for (int run = 0; run < 2; ++run) {
            const auto after = query(c, book(tables, when));
            ASSERT_EQ(after.code, yvo_e_ok) << last_error(c.handle).second;
            EXPECT_EQ(after.rows, expected.rows) << "run " << run;
        }
    }
}

// An event changed after the span a snapshot replayed leaves the snapshot
// in use; one changed inside it does not.
TEST_F(coinbase_events, a_change_after_a_snapshots_span_leaves_it_in_use)
{
    push("late", [](const coinbase_row &) { return true; });
    push_coinbase(c, "late_sell", {{{ten + 40 * minute, 0}, 13, "open", 13, 109, 1}});
    const std::string when = fmt::format("({})", at(ten + 30 * minute));
    const auto before = query(c, book("late", when));
    ASSERT_EQ(before.code, yvo_e_ok) << last_error(c.handle).second;
    const auto passed_over = ::testing::Contains(::testing::HasSubstr("could not restore snapshot"));
    {
        ASSERT_EQ(query(c, "UPDATE late_sell SET price = 110.0 WHERE sequence = 13").code, yvo_e_ok);
        yvo::client::test_support::log_capture logs;
        const auto after = query(c, book("late", when));
        ASSERT_EQ(after.code, yvo_e_ok) << last_error(c.handle).second;
        EXPECT_EQ(after.rows, before.rows);
        EXPECT_THAT(logs.messages(), ::testing::Not(passed_over));
    }
    ASSERT_EQ(query(c, "UPDATE late_buy SET size = 9.0 WHERE sequence = 11").code, yvo_e_ok);
    yvo::client::test_support::log_capture logs;
    const auto after = query(c, book("late", when));
    ASSERT_EQ(after.code, yvo_e_ok) << last_error(c.handle).second;
    EXPECT_NE(after.rows, before.rows);
    EXPECT_THAT(logs.messages(), passed_over);
}

// A point 1 ns before an event: a snapshot stored at the event (by the
// statement's own first run) is not restored into the book of that point.
TEST(coinbase_cluster, a_snapshot_just_after_a_point_stays_out_of_its_book)
{
    connected_cluster c{3};
    for (const char * table : {"nb_buy", "nb_sell"})
        create_coinbase(c, table);
    const std::int64_t bid_second = day + 10 * hour - 3 * minute - 1;
    push_coinbase(c, "nb_buy", {{{bid_second, 999'999'999}, 1, "open", 1, 100, 1}});
    push_coinbase(c, "nb_sell", {{{day + 10 * hour + 3 * minute, 0}, 2, "open", 2, 105, 1}});
    const std::string text = fmt::format("ORDERBOOK((SELECT * FROM nb_buy, nb_sell), ({}, {}, 3min), "
                                         "ENGINE=COINBASE, PRODUCT='NB-W', MODE=FULL)",
                                         at(day + 9 * hour + 50 * minute), at(day + 10 * hour + 10 * minute));
    // Points every 3 min from the bid (09:56:59.999999999) to the first at or
    // after the ask (10:03:00): the ask shows at the last one only.
    std::vector<std::string> expected;
    for (int k = 0; k < 4; ++k) {
        const std::string stamp = std::to_string(bid_second + 180 * k);
        expected.push_back(stamp + " 100 1 BUY");
        if (k == 3) expected.push_back(stamp + " 105 1 SELL");
    }
    for (int run = 0; run < 3; ++run) {
        const auto got = query(c, text);
        ASSERT_EQ(got.code, yvo_e_ok) << last_error(c.handle).second;
        EXPECT_EQ(got.rows, expected) << "run " << run;
    }
}

TEST_F(coinbase_events, slippage_takes_the_whole_side_for_an_infinite_value)
{
    push("r2", [](const coinbase_row &) { return true; });
    const std::string when = fmt::format("({})", at(ten + 30 * minute));
    for (const char * value : {"inf", "1e308"}) {
        const auto got = query(c, fmt::format("SLIPPAGE(({}), BUY, {})", book("r2", when), value));
        ASSERT_EQ(got.code, yvo_e_ok) << value << ": " << last_error(c.handle).second;
        EXPECT_EQ(got.rows, (std::vector<std::string>{"103 1 buy", "104 0.5 buy", "106 5 buy"})) << value;
    }
    for (const char * value : {"-inf", "nan", "0"})
        EXPECT_EQ(query(c, fmt::format("SLIPPAGE(({}), BUY, {})", book("r2", when), value)).code,
                  yvo_e_invalid_argument)
            << value;
}

TEST_F(coinbase_events, slippage_over_books_at_two_points_is_refused)
{
    push("r2", [](const coinbase_row &) { return true; });
    // Both points come after the last event: the same book twice.
    const std::string two = fmt::format("({}, {})", at(ten + 30 * minute), at(ten + 40 * minute));
    ASSERT_EQ(query(c, book("r2", two)).rows.size(), 6u + 6u);
    const auto got = query(c, fmt::format("SLIPPAGE(({}), BUY, 10)", book("r2", two)));
    EXPECT_EQ(got.code, yvo_e_invalid_query);
    EXPECT_THAT(last_error(c.handle).second, ::testing::HasSubstr("gives books at 2 points, from "
                                                                  "2024-01-02T10:30:00.000000000 to "
                                                                  "2024-01-02T10:40:00.000000000"));
    EXPECT_TRUE(got.rows.empty());
}

// A book's result counts the order events its replay read: each read's
// events once, however many columns it reads of them, and none that no read
// reached (before the replay's start, after its last point).
TEST(orderbook_reads, the_result_counts_the_events_the_replay_read)
{
    connected_cluster c{3};
    for (const char * table : {"eth_buy", "eth_sell"})
        create_coinbase(c, table);
    const std::int64_t start = day + 9 * hour;
    // 12 events a table 30 s apart, then 5 more after the book's point.
    push_coinbase(c, "eth_buy", 1, 17, start);
    push_coinbase(c, "eth_sell", 2, 17, start);
    const std::string coinbase_book =
        fmt::format("ORDERBOOK((SELECT * FROM eth_buy, eth_sell), ({}), ENGINE=COINBASE, PRODUCT='eth', "
                    "MODE=FULL)",
                    at(start + 30 * 11 + 10));
    // Without a snapshot: one read of the day before the point, the seven
    // columns of each table, 12 events of each.
    const auto coinbase = query(c, coinbase_book);
    ASSERT_EQ(coinbase.code, yvo_e_ok) << last_error(c.handle).second;
    ASSERT_FALSE(coinbase.rows.empty());
    EXPECT_EQ(coinbase.scanned, 24u);
    // That replay stored its book at its last events (each table's at 330 s):
    // a replay from there reads its 10 s look-back, those two events.
    const auto slipped = query(c, fmt::format("SLIPPAGE(({}), BUY, 10)", coinbase_book));
    ASSERT_EQ(slipped.code, yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(slipped.scanned, 2u);
    const auto again = query(c, coinbase_book);
    EXPECT_EQ(again.rows, coinbase.rows);
    EXPECT_EQ(again.scanned, 2u);

    create(c, "fx", currenex_columns);
    push_currenex(c, "fx",
                  {{day - 3 * hour, 1, "NEW", "BUY", 9, 1},
                   {day + 9 * hour, 7, "NEW", "BUY", 10, 5},
                   {day + 9 * hour + 5 * minute, 8, "NEW", "SELL", 11, 2},
                   {day + 9 * hour + 30 * minute, 7, "CANCEL", "BUY", 0, 0}});
    const std::string currenex_book =
        fmt::format("ORDERBOOK((SELECT * FROM fx), ({}), ENGINE=CURRENEX, PRODUCT='EUR-USD', MODE=FULL)",
                    at(day + 9 * hour + 6 * minute));
    // The replay reads from 22:30 the day before: the times of the two
    // events before the point, then the two events whole.
    const auto currenex = query(c, currenex_book);
    ASSERT_EQ(currenex.code, yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(currenex.rows.size(), 2u);
    EXPECT_EQ(currenex.scanned, 4u);
    const auto sold = query(c, fmt::format("SLIPPAGE(({}), SELL, 10)", currenex_book));
    ASSERT_EQ(sold.code, yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(sold.scanned, 4u);
}

} // namespace YVO_FILE_ID
