// ORDERBOOK and SLIPPAGE through yvo_query against the test cluster: order
// events pushed with yvo_exp_batch_push, books rebuilt by both engines, the
// Coinbase snapshots stored as blobs and used again, and the statements
// refused with their codes.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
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

void push_coinbase(connected_cluster & c, const char * table, std::int64_t first_sequence, std::int64_t count,
                   std::int64_t start)
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> sequences;
    std::vector<std::string> id_texts;
    std::vector<yvo_string_t> ids, types, reasons;
    std::vector<double> prices, sizes, funds;
    for (std::int64_t k = 0; k < count; ++k) {
        times.push_back({start + 30 * k, 0});
        sequences.push_back(first_sequence + 2 * k);
        id_texts.push_back(fmt::format("00000000-0000-0000-0000-{:012d}", first_sequence + 2 * k));
        const bool cancel = k % 4 == 3;
        if (cancel)
            id_texts.back() = fmt::format("00000000-0000-0000-0000-{:012d}", first_sequence + 2 * (k - 1));
        types.push_back(cancel ? yvo_string_t{"done", 4} : yvo_string_t{"open", 4});
        reasons.push_back(cancel ? yvo_string_t{"canceled", 8} : yvo_string_t{"", 0});
        prices.push_back(100.0 + static_cast<double>(k % 5));
        sizes.push_back(1.0 + static_cast<double>(k % 3));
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

TEST(coinbase_cluster, snapshots_are_stored_and_a_replay_from_them_gives_the_same_rows)
{
    connected_cluster c{3};
    for (const char * table : {"btc_buy", "btc_sell"})
        create(c, table,
               {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                {"sequence", yvo_ts_column_int64, nullptr},
                {"order_id", yvo_ts_column_string, nullptr},
                {"type", yvo_ts_column_symbol, "cbt"},
                {"reason", yvo_ts_column_symbol, "cbr"},
                {"price", yvo_ts_column_double, nullptr},
                {"size", yvo_ts_column_double, nullptr},
                {"funds", yvo_ts_column_double, nullptr}});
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

    const char ** names = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(yvo_prefix_get(c.handle, "coinbase/btc_usd_orders/snap_", 1000, &names, &count), yvo_e_ok);
    EXPECT_GE(count, 2u);
    yvo_release(c.handle, names);

    const auto second = query(c, text);
    ASSERT_EQ(second.code, yvo_e_ok);
    EXPECT_EQ(second.rows, first.rows);

    // A damaged snapshot is passed over: the replay starts earlier and agrees.
    const char damaged[] = {0x05, 0x01, 0x0D};
    const std::string planted = "coinbase/btc_usd_orders/snap_2023_11_14t22_14_00z.000000000";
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

} // namespace YVO_FILE_ID
