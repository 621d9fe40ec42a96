// Cutting a query by time: refusals hand the text back whole with the reason
// as the handle's last error; otherwise one piece per slice, each with the
// slice in place of the whole RANGE clause.

#include "query/runner/query_splitter.hpp"

#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/runner/query_entry.hpp"
#include "time/interval_lists.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using query::detail::query_pieces;

constexpr std::int64_t hour = 3'600;
// 2024-01-01T00:00:00Z.
constexpr std::int64_t new_year = 1'704'067'200;

struct split_fixture
{
    test_node::cluster nodes{{.nodes = 1}};
    test_node::connected_handle handle{nodes};
    prerequest prepared;
    boost::regex items{query::detail::range_item_pattern.data(), query::detail::range_item_pattern.size(),
                       boost::regex::ECMAScript | boost::regex::icase};

    // Table t, 1 h shards.
    split_fixture()
    {
        merge_table(prepared.tables, make_alias("t"), table_origin::from, make_alias("t"));
        prepared.tables.at(make_alias("t")).table_columns.shard_size = 3'600'000;
    }

    query_pieces split(std::string_view text)
    {
        return query::detail::split_prepared(*handle, prepared, text, items);
    }
    std::string last_message() { return handle->last_error().second; }
};

time::interval hours(std::int64_t from, std::int64_t to)
{
    return {{new_year + from * hour, 0}, {new_year + to * hour, 0}};
}

TEST(query_splitter, refusals_give_the_text_back_whole)
{
    const std::string text = "SELECT x FROM t IN RANGE(2024-01-01, +1h)";
    split_fixture fixture;
    EXPECT_EQ(fixture.split(text), query_pieces{text});
    EXPECT_EQ(fixture.handle->last_error().first, yvo_e_invalid_query);
    EXPECT_EQ(fixture.last_message(), "Cannot split query with implicit default time range.");
    fixture.prepared.ranges = {{{0, 0}, {95'617'584'000, 0}}};
    EXPECT_EQ(fixture.split(text), query_pieces{text});
    EXPECT_EQ(fixture.last_message(), "Cannot split query with implicit default time range.");

    fixture.prepared.ranges = {hours(0, 1)};
    fixture.prepared.join_kind = join_type::right;
    EXPECT_EQ(fixture.split(text), query_pieces{text});
    EXPECT_EQ(fixture.last_message(), "Cannot split query with ASOF JOIN.");

    fixture.prepared.join_kind = join_type::none;
    // 1 + max(x): an aggregation inside arithmetic.
    const expression item =
        make_binary(plus{}, expression{std::int64_t{1}},
                    make_unary(aggregation_op{aggregation_type::max}, expression{identifier{"x"}}));
    fixture.prepared.client_functions.emplace_back(item, std::string{}, item.print());
    EXPECT_EQ(fixture.split(text), query_pieces{text});
    EXPECT_EQ(fixture.last_message(), "Cannot split query with aggregations.");
}

TEST(query_splitter, one_piece_per_range_below_the_batch_load)
{
    split_fixture fixture;
    fixture.prepared.ranges = {hours(0, 1), hours(24, 25), hours(48, 49)};
    const auto pieces = fixture.split(
        "SELECT * FROM t IN [RANGE(2024-01-01, +1h), RANGE(2024-01-02, +1h), range( 2024-01-03 , +1h )] "
        "WHERE x > 1");
    EXPECT_EQ(pieces,
              (query_pieces{
                  "SELECT * FROM t IN  RANGE(2024-01-01T00:00:00.000000000, 2024-01-01T01:00:00.000000000)  "
                  "WHERE x > 1",
                  "SELECT * FROM t IN  RANGE(2024-01-02T00:00:00.000000000, 2024-01-02T01:00:00.000000000)  "
                  "WHERE x > 1",
                  "SELECT * FROM t IN  RANGE(2024-01-03T00:00:00.000000000, 2024-01-03T01:00:00.000000000)  "
                  "WHERE x > 1"}));
}

TEST(query_splitter, a_batch_load_of_one_cuts_on_shard_boundaries)
{
    split_fixture fixture;
    fixture.handle->set_client_max_batch_load(1);
    fixture.prepared.ranges = {{{new_year + hour / 2, 0}, {new_year + 3 * hour, 0}}};
    const auto pieces = fixture.split("select * from t in range (2024-01-01T00:30:00, 2024-01-01T03:00:00)");
    // The blank before the clause belongs to the first item.
    EXPECT_EQ(
        pieces,
        (query_pieces{
            "select * from t in RANGE(2024-01-01T00:30:00.000000000, 2024-01-01T02:00:00.000000000) ",
            "select * from t in RANGE(2024-01-01T02:00:00.000000000, 2024-01-01T03:00:00.000000000) "}));

    // The listed shards count instead of the estimate: one listed shard
    // stays below a load of 2; four reach it and are the total the cut is
    // given.
    fixture.handle->set_client_max_batch_load(2);
    fixture.prepared.table_extents["t"].buckets = {0};
    EXPECT_EQ(fixture.split("select * from t in range (2024-01-01T00:30:00, 2024-01-01T03:00:00)").size(),
              1u);
    fixture.prepared.table_extents["t"].buckets = {0, 1, 2, 3};
    EXPECT_EQ(fixture.split("select * from t in range (2024-01-01T00:30:00, 2024-01-01T03:00:00)").size(),
              time::split_intervals_by_shard_size(fixture.prepared.ranges, 3'600'000, 4, 2).size());

    // No limit: no cut.
    fixture.handle->set_client_max_batch_load(0);
    EXPECT_EQ(fixture.split("select * from t in range (2024-01-01T00:30:00, 2024-01-01T03:00:00)").size(),
              1u);
}

TEST(query_splitter, ranges_from_conditions_alone_give_the_text_back)
{
    split_fixture fixture;
    fixture.handle->set_client_max_batch_load(1);
    fixture.prepared.ranges = {hours(0, 3)};
    const std::string text = "SELECT * FROM t WHERE $timestamp < 2024-01-01T03:00:00";
    EXPECT_EQ(fixture.split(text), query_pieces{text});
}

TEST(query_splitter, through_the_door)
{
    split_fixture fixture;
    std::vector<std::string> pieces{"left over"};
    EXPECT_EQ(parse_and_split_query(*fixture.handle, slice{std::string_view{"SELEC"}}, pieces),
              yvo_e_invalid_query);
    EXPECT_TRUE(pieces.empty());
    EXPECT_EQ(fixture.handle->last_error().first, yvo_e_invalid_query);
    EXPECT_FALSE(fixture.last_message().empty());

    const std::string orderbook =
        "ORDERBOOK((SELECT * FROM t), 2021-01-01, ENGINE=COINBASE, PRODUCT='BTC-USD', MODE=FULL)";
    ASSERT_EQ(parse_and_split_query(*fixture.handle, slice{std::string_view{orderbook}}, pieces), yvo_e_ok);
    EXPECT_EQ(pieces, std::vector<std::string>{orderbook});
    EXPECT_EQ(fixture.last_message(), "Cannot split query with ORDERBOOK or SLIPPAGE.");
}

} // namespace YVO_FILE_ID
