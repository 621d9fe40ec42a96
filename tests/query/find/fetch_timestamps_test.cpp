// The ASOF join's timeline: side checks, the generated line of a time ASOF
// join, and timestamps fetched from the test cluster.

#include "query/find/fetch_timestamps.hpp"

#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/statement/init_transaction.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

constexpr std::int64_t hour = 3'600;

boost::asio::const_buffer text(std::string_view value)
{
    return {value.data(), value.size()};
}

kernel::ts_root hourly_table()
{
    kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{hour * 1000};
    schema.columns = {{text("x"), kernel::column_type::int64, 0, {}}};
    return schema;
}

struct asof_fixture
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    prerequest prepared;
    ast::parsed_select statement;

    asof_fixture()
    {
        EXPECT_EQ((init_transaction{*handle, prepared}.execute()), yvo_e_ok);
        prepared.ranges = {{{0, 0}, {10 * hour, 0}}};
    }

    void add(const char * table, table_origin origin)
    {
        nodes.tables().put(table, hourly_table());
        merge_table(prepared.tables, make_alias(table), origin, make_alias(table));
    }

    void join(join_type kind, bool with_right_table = true)
    {
        statement.from.type = kind;
        if (with_right_table) statement.from.right_tables.resize(1);
    }

    yvo_error_t run() { return fetch_timestamps{*handle, statement, prepared}.execute(); }
};

std::vector<std::int64_t> seconds_of(const asof_timeline & line)
{
    std::vector<std::int64_t> out;
    for (const auto & point : line)
        out.push_back(point.tv_sec);
    return out;
}

TEST(fetch_timestamps, a_time_asof_join_cuts_its_own_range)
{
    asof_fixture fixture;
    fixture.add("t", table_origin::from);
    fixture.join(join_type::time_ranges, false);
    fixture.statement.from.ranges.ranges = {{{0, 0}, {2 * hour, 0}}, {{hour, 0}, {3 * hour, 0}}};
    fixture.statement.from.step = time::duration{0, 0, 0, hour, 0};
    ASSERT_EQ(fixture.run(), yvo_e_ok);
    EXPECT_EQ(seconds_of(fixture.prepared.asof.right.timestamps),
              (std::vector<std::int64_t>{0, hour, hour, 2 * hour}));
    EXPECT_TRUE(fixture.prepared.asof.left.timestamps.empty());
    EXPECT_EQ(fixture.prepared.asof.join, join_type::time_ranges);

    // No range left to read (a PREWHERE on $timestamp past the statement's
    // range): the steps stand all the same. Before, the join was left
    // undescribed and gave no row.
    asof_fixture unread;
    unread.prepared.ranges.clear();
    unread.add("t", table_origin::from);
    unread.join(join_type::time_ranges, false);
    unread.statement.from.ranges.ranges = {{{0, 0}, {2 * hour, 0}}};
    unread.statement.from.step = time::duration{0, 0, 0, hour, 0};
    ASSERT_EQ(unread.run(), yvo_e_ok);
    EXPECT_EQ(seconds_of(unread.prepared.asof.right.timestamps), (std::vector<std::int64_t>{0, hour}));
    EXPECT_EQ(unread.prepared.asof.join, join_type::time_ranges);

    asof_fixture backwards;
    backwards.add("t", table_origin::from);
    backwards.join(join_type::time_ranges, false);
    backwards.statement.from.ranges.ranges = {{{0, 0}, {2 * hour, 0}}};
    backwards.statement.from.step = time::duration{0, 0, 0, -hour, 0};
    EXPECT_EQ(backwards.run(), yvo_e_invalid_argument);
}

TEST(fetch_timestamps, sides_are_checked_for_the_join_kind)
{
    {
        asof_fixture fixture;
        fixture.prepared.ranges.clear();
        fixture.join(join_type::left, false);
        EXPECT_EQ(fixture.run(), yvo_e_ok);
    }
    {
        asof_fixture fixture;
        fixture.join(join_type::left, false);
        EXPECT_EQ(fixture.run(), yvo_e_invalid_argument);
        EXPECT_EQ(fixture.prepared.errors.messages,
                  std::vector<std::string>{"Need a right table for the asof join"});
    }
    {
        asof_fixture fixture;
        fixture.join(join_type::time_ranges, false);
        EXPECT_EQ(fixture.run(), yvo_e_invalid_argument);
        EXPECT_EQ(fixture.prepared.errors.messages,
                  std::vector<std::string>{"Need a range interval for time asof join"});
    }
    {
        asof_fixture fixture;
        fixture.add("a", table_origin::from);
        fixture.add("b", table_origin::from);
        fixture.add("c", table_origin::join);
        fixture.join(join_type::left);
        EXPECT_EQ(fixture.run(), yvo_e_invalid_query);
        EXPECT_EQ(fixture.prepared.errors.messages,
                  std::vector<std::string>{"A left asof join requires exactly one timeseries to join against "
                                           "on the left. 2 were specified."});
    }
    {
        asof_fixture fixture;
        fixture.add("a", table_origin::from);
        for (const char * right : {"b", "c", "d"})
            fixture.add(right, table_origin::join);
        fixture.join(join_type::full);
        EXPECT_EQ(fixture.run(), yvo_e_invalid_query);
        EXPECT_EQ(fixture.prepared.errors.messages,
                  std::vector<std::string>{
                      "A full asof join requires exactly one timeseries to join against on each "
                      "side. 3 were specified on the right."});
    }
    {
        asof_fixture fixture;
        fixture.add("a", table_origin::from);
        fixture.join(join_type::left);
        EXPECT_EQ(fixture.run(), yvo_e_invalid_query);
        EXPECT_EQ(fixture.prepared.errors.messages,
                  std::vector<std::string>{"Could not find any table to join against."});
    }
}

TEST(fetch_timestamps, the_timeline_side_is_read_from_the_nodes)
{
    asof_fixture fixture;
    fixture.add("t", table_origin::from);
    fixture.add("u", table_origin::join);
    fixture.nodes.tables().set_timestamps(0, "t", {{hour, 0}, {3 * hour, 5}});
    fixture.nodes.tables().set_timestamps(2, "t", {{2 * hour, 0}});
    fixture.nodes.tables().set_timestamps(1, "u", {{7, 0}});
    fixture.join(join_type::left);
    ASSERT_EQ(fixture.run(), yvo_e_ok);
    EXPECT_EQ(seconds_of(fixture.prepared.asof.left.timestamps),
              (std::vector<std::int64_t>{hour, 2 * hour, 3 * hour}));
    EXPECT_TRUE(fixture.prepared.asof.right.timestamps.empty());
    ASSERT_EQ(fixture.prepared.asof.left.tables.size(), 1u);
    EXPECT_EQ(fixture.prepared.asof.left.tables.front().name, "t");

    // A condition evaluated on rows: nothing is fetched.
    asof_fixture filtered;
    filtered.add("t", table_origin::from);
    filtered.add("u", table_origin::join);
    filtered.nodes.tables().set_timestamps(0, "t", {{hour, 0}});
    filtered.prepared.where_evaluation = evaluation_type::evaluate;
    filtered.join(join_type::left);
    ASSERT_EQ(filtered.run(), yvo_e_ok);
    EXPECT_TRUE(filtered.prepared.asof.left.timestamps.empty());
}

} // namespace YVO_FILE_ID
