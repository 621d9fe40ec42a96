// Snapshot names and the choice among listed snapshots, JSON numbers, product
// names, and JSON book snapshots loaded into an engine.

#include "query/finance/coinbase_engine.hpp"
#include "query/finance/coinbase_snapshot_keys.hpp"
#include "query/finance/coinbase_values.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::finance::coinbase;

TEST(snapshot_keys, quantized_times_and_keys)
{
    EXPECT_EQ(quantize_snapshot_timestamp({359, 500'000'000}), (yvo::timespec{180, 0}));
    EXPECT_EQ(quantize_snapshot_timestamp({-181, 0}), (yvo::timespec{-180, 0}));
    // A book's stem: the product, then 32 hex digits of its tables.
    const std::string stem = make_snapshot_stem("ETH-EUR", "5:a_buy;");
    ASSERT_EQ(stem.size(), std::string_view{"coinbase/eth_eur_orders/"}.size() + 33);
    EXPECT_TRUE(stem.starts_with("coinbase/eth_eur_orders/")) << stem;
    EXPECT_TRUE(stem.ends_with("/")) << stem;
    EXPECT_EQ(make_snapshot_stem("eth-eur", "5:a_buy;"), stem) << "the product's name folds";
    EXPECT_NE(make_snapshot_stem("ETH-EUR", "5:b_buy;"), stem) << "other tables, another book";
    EXPECT_EQ(make_snapshot_key(stem, {1'700'000'000, 5}), stem + "snap_2023_11_14t22_13_20z.000000005");
    EXPECT_EQ(make_snapshot_key(stem, {1'614'834'360, 0}), stem + "snap_2021_03_04t05_06_00z.000000000");
    EXPECT_EQ(make_month_prefix(stem, 2021, 3), stem + "snap_2021_03");
    EXPECT_EQ(make_day_prefix(stem, 2021, 3, 4), stem + "snap_2021_03_04");
}

TEST(snapshot_keys, times_read_back_from_names)
{
    EXPECT_EQ(extract_snapshot_timestamp("coinbase/eth_eur_orders/snap_2023_11_14t22_13_20z.000000005"),
              (yvo::timespec{1'700'000'000, 5}));
    EXPECT_EQ(extract_snapshot_timestamp("x/snap_2023-11-14T22:13:20Z"), (yvo::timespec{1'700'000'000, 0}));
    EXPECT_EQ(extract_snapshot_timestamp("x/snap_2023-11-14T22:13:20Z.00005"),
              (yvo::timespec{1'700'000'000, 0}));
    EXPECT_EQ(extract_snapshot_timestamp("no snapshot here"), (yvo::timespec{0, 0}));
    EXPECT_EQ(extract_snapshot_timestamp("x/snap_2023-11-14T22:13:20Z/snap_1999"),
              (yvo::timespec{1'700'000'000, 0}))
        << "the first marker counts";
    EXPECT_EQ(extract_snapshot_timestamp("x/snap_23-11-14"), (yvo::timespec{0, 0}));
}

TEST(snapshot_keys, only_a_books_own_keys_count)
{
    const std::string stem = make_snapshot_stem("ETH-EUR", "5:a_buy;");
    const std::string key = make_snapshot_key(stem, {1'700'000'000, 5});
    EXPECT_EQ(snapshot_time_of(stem, key), (yvo::timespec{1'700'000'000, 5}));
    EXPECT_EQ(snapshot_time_of(make_snapshot_stem("eth-eur", "5:a_buy;"), key),
              (yvo::timespec{1'700'000'000, 5}))
        << "case folds";
    EXPECT_EQ(snapshot_time_of(make_snapshot_stem("ETH-EUR", "5:b_buy;"), key), (yvo::timespec{0, 0}))
        << "another book's key";
    EXPECT_EQ(snapshot_time_of(stem, key + "_eur"), (yvo::timespec{0, 0}));
    EXPECT_EQ(snapshot_time_of(stem, "coinbase/eth_eur_orders/snap_2023_11_14t22_13_20z.000000005"),
              (yvo::timespec{0, 0}))
        << "a key of no tables";
    EXPECT_EQ(snapshot_time_of(stem, stem + "snap_2023-11-14T22:13:20Z.000000005"), (yvo::timespec{0, 0}))
        << "another spelling of the time is not a key";
    // A product whose name holds the marker: the time is read after the stem.
    const std::string odd = make_snapshot_stem("x/snap_2020_01_01t00_00_00z", "5:a_buy;");
    EXPECT_EQ(snapshot_time_of(odd, make_snapshot_key(odd, {1'700'000'000, 5})),
              (yvo::timespec{1'700'000'000, 5}));
}

TEST(snapshot_keys, best_and_better_snapshots)
{
    snapshot_map map;
    for (const std::int64_t s : {100, 200, 300})
        map.emplace(yvo::timespec{s, 0}, make_alias(std::to_string(s)));
    EXPECT_EQ(find_best_snapshot(map, {250, 0})->first.tv_sec, 200);
    EXPECT_EQ(find_best_snapshot(map, {200, 0})->first.tv_sec, 200);
    EXPECT_EQ(find_best_snapshot(map, {50, 0}), map.end());
    EXPECT_EQ(find_best_snapshot(snapshot_map{}, {50, 0}), snapshot_map{}.end());

    const auto at_200 = map.find(yvo::timespec{200, 0});
    EXPECT_EQ(find_better_snapshot(map, at_200, {150, 0}), at_200) << "t before the current one";
    EXPECT_EQ(find_better_snapshot(map, at_200, {350, 0})->first.tv_sec, 300);
    EXPECT_EQ(find_better_snapshot(map, map.end(), {250, 0})->first.tv_sec, 200);
}

TEST(coinbase_values, json_numbers)
{
    const auto number = [](std::string_view text) { return parse_double(boost::json::value(text)); };
    EXPECT_EQ(number("1234.56"), 1234.56);
    EXPECT_EQ(number("-0.001"), -0.001);
    EXPECT_EQ(number("1e-3"), 0.001);
    EXPECT_EQ(number("3.0E+2"), 300.0);
    EXPECT_EQ(number("12abc"), 12.0);
    for (const std::string_view refused : {"", "01", ".5", "+1", "5.", "1e", " 1"})
        EXPECT_TRUE(std::isnan(number(refused))) << refused;
    EXPECT_TRUE(std::signbit(number("-0")));
    EXPECT_TRUE(std::isnan(parse_double(boost::json::parse(R"({"a":"1"})"), "b")));
    EXPECT_EQ(parse_double(boost::json::parse(R"({"a":"1"})"), "a"), 1.0);
    EXPECT_TRUE(std::isnan(parse_double(boost::json::parse(R"(["1"])"), "a")));
    EXPECT_EQ(parse_timestamp("not a time"), (yvo::timespec{0, 0}));
    EXPECT_EQ(make_table_name("BTC-USD", "Or-ders"), "coinbase/btc_usd/Or-ders");
}

TEST(coinbase_values, product_names)
{
    const std::string longest(64, 'x'), too_long(65, 'x');
    for (const std::string_view good : {std::string_view{"BTC-USD"}, std::string_view{"a"},
                                        std::string_view{"eth_eur.1"}, std::string_view{longest}})
        EXPECT_TRUE(is_valid_product(good)) << good;
    for (const std::string_view bad :
         {std::string_view{""}, std::string_view{"-BTC"}, std::string_view{"BTC/USD"},
          std::string_view{"b c"}, std::string_view{"../x"}, std::string_view{too_long}})
        EXPECT_FALSE(is_valid_product(bad)) << bad;
}

TEST(coinbase_snapshot, loading_a_json_book)
{
    execution_engine engine;
    const auto document = boost::json::parse(R"({"sequence": 100,
        "bids": [["10.5", "3", "00000000-0000-0000-0000-000000000001"],
                 ["10.5", "1", "00000000000000000000000000000002"]],
        "asks": [["11", "2", "{00000000-0000-0000-0000-000000000003}"]]})");
    ASSERT_TRUE(engine.load_snapshot({5, 0}, document));
    EXPECT_EQ(engine.last_sequence(), 100u);
    EXPECT_EQ(engine.best_bid().size, 1.0) << "the smaller size first at one price";
    EXPECT_EQ(engine.best_ask().price, 11.0);
    EXPECT_EQ(engine.best_bids().size(), 1u);

    EXPECT_FALSE(
        engine.load_snapshot({6, 0}, boost::json::parse(R"({"sequence": 99, "bids": [], "asks": []})")));
    EXPECT_EQ(engine.size(), (std::pair<std::size_t, std::size_t>{1, 2}));
    // Refused whole before anything changes: a bad entry, a bad id, a missing side.
    for (const char * bad :
         {R"({"sequence": 200, "bids": [["1", "1"]], "asks": []})",
          R"({"sequence": 200, "bids": [], "asks": [["1", "1", "zz"]]})", R"({"sequence": 200, "bids": []})",
          R"({"sequence": "200", "bids": [], "asks": []})", R"([1, 2])"}) {
        EXPECT_FALSE(engine.load_snapshot({7, 0}, boost::json::parse(bad))) << bad;
        EXPECT_EQ(engine.size(), (std::pair<std::size_t, std::size_t>{1, 2})) << bad;
        EXPECT_EQ(engine.last_sequence(), 100u) << bad;
    }
    ASSERT_TRUE(
        engine.load_snapshot({8, 0}, boost::json::parse(R"({"sequence": 100, "bids": [], "asks": []})")));
    EXPECT_EQ(engine.size(), (std::pair<std::size_t, std::size_t>{0, 0}));
    order_record stale;
    stale.type = order_event_type::received;
    stale.sequence = 100;
    EXPECT_FALSE(engine.run_order(stale));
    stale.sequence = 101;
    EXPECT_TRUE(engine.run_order(stale));
}

} // namespace YVO_FILE_ID
