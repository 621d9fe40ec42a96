// The market source over the test cluster: range reads of every column kind,
// first/last extents, column lists, the prepared select with WHERE, blobs and
// prefix listing, and failures that come back from the nodes.

#include "query/finance/market_source.hpp"

#include "book_rows.hpp"
#include "client/push/ts_batch_push.hpp"
#include "client/support/log_capture.hpp"
#include "client/tables/ts_create.hpp"
#include "language/parse/parse_query.hpp"
#include "language/parse/parse_where.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/finance/currenex_orders_fetcher.hpp"
#include "query/finance/orderbook_run.hpp"
#include "query/runner/query_entry.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::finance;
using yvo::finance::testing::select_of;

constexpr std::int64_t hour = 3600;

struct cluster_fixture : ::testing::Test
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    std::unique_ptr<market_source> source = make_cluster_source(*handle);

    void SetUp() override
    {
        make_table("fx", 0);
        ASSERT_EQ(source->open(), yvo_e_ok);
    }

    // Six events at base + 10:00 + k × 30 min: NEW, BUY for even k, SELL for odd.
    void make_table(const char * name, std::int64_t base)
    {
        const yvo_ts_column_info_t columns[] = {
            {"$timestamp", yvo_ts_column_timestamp}, {"order_id", yvo_ts_column_int64},
            {"price", yvo_ts_column_double},         {"amount", yvo_ts_column_double},
            {"event", yvo_ts_column_string},         {"side", yvo_ts_column_string}};
        ASSERT_EQ(client::ts_create(*handle, make_alias(name), std::chrono::milliseconds{3'600'000},
                                    std::chrono::seconds{0}, std::span{columns}, false),
                  yvo_e_ok);
        std::vector<yvo_timespec_t> times;
        std::vector<std::int64_t> ids;
        std::vector<double> prices, amounts;
        std::vector<yvo_string_t> events, sides;
        for (std::int64_t k = 0; k < 6; ++k) {
            times.push_back({base + 10 * hour + k * 1800, 0});
            ids.push_back(k);
            prices.push_back(100.0 + static_cast<double>(k));
            amounts.push_back(1);
            events.push_back({"NEW", 3});
            sides.push_back(k % 2 ? yvo_string_t{"SELL", 4} : yvo_string_t{"BUY", 3});
        }
        const yvo_exp_batch_push_column_t pushed[] = {{"order_id", yvo_ts_column_int64, ids.data()},
                                                      {"price", yvo_ts_column_double, prices.data()},
                                                      {"amount", yvo_ts_column_double, amounts.data()},
                                                      {"event", yvo_ts_column_string, events.data()},
                                                      {"side", yvo_ts_column_string, sides.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = name;
        table.data = {times.size(), 5, times.data(), pushed};
        ASSERT_EQ(client::ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr),
                  yvo_e_ok);
    }
};

const time::interval all_day{{0, 0}, {86'400, 0}};

TEST_F(cluster_fixture, range_reads_of_every_kind)
{
    column_points points;
    ASSERT_EQ(source->read_column(make_alias("fx"), "order_id", point_kind::int64, all_day, points),
              yvo_e_ok);
    ASSERT_EQ(points.index(), 1u);
    EXPECT_EQ(std::get<1>(points).values, (column_vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(std::get<1>(points).timestamps.front(), (yvo::timespec{10 * hour, 0}));
    ASSERT_EQ(source->read_column(make_alias("fx"), "price", point_kind::float64, all_day, points), yvo_e_ok);
    EXPECT_EQ(std::get<0>(points).values.back(), 105.0);
    ASSERT_EQ(source->read_column(make_alias("fx"), "side", point_kind::text, all_day, points), yvo_e_ok);
    const auto & first = std::get<2>(points).values.front();
    ASSERT_TRUE(first);
    EXPECT_EQ(yvo::slice(first->view()).no_terminal_null().as_string_view(), "BUY");
    EXPECT_EQ(source->read_column(make_alias("fx"), "price", point_kind::int64, all_day, points),
              yvo_e_incompatible_type);
    EXPECT_EQ(source->read_column(make_alias("fx"), "nope", point_kind::int64, all_day, points),
              yvo_e_column_not_found);
}

TEST_F(cluster_fixture, extents_and_columns)
{
    std::optional<time::interval> extent;
    ASSERT_EQ(source->column_extent(make_alias("fx"), "order_id", all_day, extent), yvo_e_ok);
    ASSERT_TRUE(extent);
    EXPECT_EQ(*extent, (time::interval{{10 * hour, 0}, {10 * hour + 5 * 1800, 0}}));
    ASSERT_EQ(source->column_extent(make_alias("fx"), "order_id", {{0, 0}, {hour, 0}}, extent), yvo_e_ok);
    EXPECT_FALSE(extent) << "no data, not an invalid reply";
    std::vector<std::string> names;
    ASSERT_EQ(source->list_columns(make_alias("fx"), names), yvo_e_ok);
    EXPECT_EQ(names, (std::vector<std::string>{"order_id", "price", "amount", "event", "side"}));
}

TEST_F(cluster_fixture, the_currenex_select_with_where)
{
    auto select = select_of({"fx"});
    auto [parsed, where, error] = query::parse_where("WHERE price > 101.5");
    ASSERT_TRUE(parsed) << error;
    select.where = where;
    currenex::currenex_orders_fetcher fetcher{*source};
    ASSERT_EQ(fetcher.prepare(select), yvo_e_ok);
    ASSERT_EQ(fetcher.prepare_select(currenex::extra_column::none), yvo_e_ok);
    const auto [code, times] = fetcher.fetch_timestamps(all_day);
    ASSERT_EQ(code, yvo_e_ok);
    EXPECT_EQ(times.size(), 4u);
    order_columns rows = fetcher.make_empty_results(currenex::extra_column::none);
    ASSERT_EQ(fetcher.select(all_day, rows), yvo_e_ok);
    EXPECT_EQ(std::get<column_vector<std::int64_t>>(rows[1]), (column_vector<std::int64_t>{2, 3, 4, 5}));
    EXPECT_EQ(std::get<column_vector<yvo::slice>>(rows[5])[1].as_string_view().substr(0, 4), "SELL");
}

TEST_F(cluster_fixture, blobs_and_prefixes)
{
    std::vector<std::string> names;
    EXPECT_EQ(source->list_prefix("coinbase/", 100, names), yvo_e_alias_not_found);
    EXPECT_TRUE(client::is_failure(source->entry_exists("coinbase/a")));
    const std::uint8_t content[] = {1, 2, 3};
    ASSERT_FALSE(client::is_failure(source->write_blob("coinbase/a", yvo::slice{content, 3})));
    ASSERT_FALSE(client::is_failure(source->write_blob("coinbase/b", yvo::slice{content, 2})));
    EXPECT_EQ(source->entry_exists("coinbase/a"), yvo_e_ok);
    std::vector<std::uint8_t> read;
    ASSERT_EQ(source->read_blob("coinbase/a", read), yvo_e_ok);
    EXPECT_EQ(read, (std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_EQ(source->list_prefix("coinbase/", 100, names), yvo_e_ok);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"coinbase/a", "coinbase/b"}));
}

TEST_F(cluster_fixture, a_currenex_statement_over_the_nodes)
{
    make_table("fx24", 1'704'153'600);
    client::test_support::log_capture logs{log::level::detailed};
    for (const char * text : {"ORDERBOOK((SELECT * FROM fx), (1970-01-01T11:00:00, 1970-01-01T12:30:00), "
                              "ENGINE=CURRENEX, PRODUCT='x', MODE=FULL)",
                              "ORDERBOOK((SELECT * FROM fx24), (2024-01-02T11:00:00, 2024-01-02T12:30:00), "
                              "ENGINE=CURRENEX, PRODUCT='x', MODE=FULL)"}) {
        query::ast::parsed_statement statement;
        std::string message;
        ASSERT_FALSE(query::parse_query(yvo::slice{std::string_view{text}}, statement, message)) << message;
        query::row_results rows;
        // As yvo_query runs it: with the statement's text as "$query".
        handle->set_user_properties_query_string(yvo::slice{std::string_view{text}});
        ASSERT_EQ(
            query::run_orderbook_query(*handle, std::get<query::ast::parsed_orderbook>(statement), rows),
            yvo_e_ok);
        handle->set_user_properties_query_string({});
        yvo_query_result_t * published = nullptr;
        ASSERT_EQ(query::parse_and_run_query(*handle, yvo::slice{std::string_view{text}}, &published),
                  yvo_e_ok);
        ASSERT_NE(published, nullptr);
        EXPECT_EQ(published->row_count, 9u) << text;
        handle->objects().release(published);
        // Three orders rest at 11:00, six at 12:30.
        EXPECT_EQ(yvo::finance::testing::rows_text(rows).size(), 9u)
            << text << ::testing::PrintToString(logs.messages());
    }
}

} // namespace YVO_FILE_ID
