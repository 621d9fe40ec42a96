// A change of the time to live of an aggregated table, on one node and on
// three. Its rows are what its window made of the rows pushed into it: they
// cannot be moved to the bucket another time to live names, so that a
// change while it holds rows is refused and leaves the table, its rows and
// its window as they were; a table that holds no row takes the change, and
// its rows are then made under the new time to live. The model is a table
// made with the time to live the change ends with, given the same rows.

#include "connected_cluster.hpp"
#include "query_table.hpp"
#include "ttl_tables.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

constexpr std::int64_t day = 86'400;
constexpr std::int64_t week = 7 * day;

// A tumbling window of an hour: the rows' sum and count per hour.
void create_hourly(yvo_handle_t handle, const std::string & name, std::int64_t ttl_s)
{
    const auto made =
        run_query(handle, "CREATE AGGREGATED TABLE " + name + " (v INT64) TTL " + std::to_string(ttl_s) +
                              "s TUMBLINGWINDOW(1h) AS SELECT $timestamp, sum(v) OVER $window AS "
                              "total, count(v) OVER $window AS n");
    ASSERT_EQ(made.code, yvo_e_ok) << made.message;
}

void insert(yvo_handle_t handle, const std::string & name, const std::string & values)
{
    const auto done = run_query(handle, "INSERT INTO " + name + " ($timestamp, v) VALUES " + values);
    ASSERT_EQ(done.code, yvo_e_ok) << done.message;
}

std::vector<std::vector<std::string>> window_rows(yvo_handle_t handle, const std::string & name)
{
    const auto read = run_query(handle, "SELECT $timestamp, total, n FROM " + name);
    EXPECT_EQ(read.code, yvo_e_ok) << read.message;
    return read.rows;
}

std::uint64_t ttl_ms_of(yvo_handle_t handle, const std::string & name)
{
    yvo_ts_metadata_t * metadata = nullptr;
    EXPECT_EQ(yvo_ts_get_metadata(handle, name.c_str(), &metadata), yvo_e_ok);
    if (metadata == nullptr) return 0;
    const auto ttl = metadata->ttl;
    yvo_release(handle, metadata);
    return ttl;
}

// The bucket an aggregated table's time to live names: start 0, shards of
// the largest size.
std::string aggregated_bucket(const std::string & name, std::int64_t ttl_s)
{
    return fmt::format("..ts.{}.bkt.000000000000000000.shrd.9223372036854775807.ttl.{:018}", name, ttl_s);
}

const char * const first_rows = "(2024-05-01T08:10:00, 3), (2024-05-01T09:05:00, 10)";
const char * const later_rows = "(2024-05-01T09:20:00, 4), (2024-05-01T10:00:00, 1)";

class aggregated_ttl_change : public ::testing::TestWithParam<std::size_t>
{
  protected:
    connected_cluster c{GetParam()};
};

// yvo_ts_set_ttl of an aggregated table that holds rows is refused, with a
// message that names the table, says that nothing changed and what to do;
// its window goes on as before the call. (ALTER TABLE takes no aggregated
// table at all.)
TEST_P(aggregated_ttl_change, a_table_that_holds_rows_keeps_its_time_to_live_and_its_window)
{
    create_hourly(c.handle, "agg", day);
    create_hourly(c.handle, "model", day);
    for (const char * table : {"agg", "model"})
        insert(c.handle, table, first_rows);
    const std::vector<std::string> buckets{aggregated_bucket("agg", day)};
    ASSERT_EQ(bucket_names(c.handle, "agg"), buckets);

    EXPECT_EQ(yvo_ts_set_ttl(c.handle, "agg", week * 1000), yvo_e_operation_not_permitted);
    EXPECT_EQ(
        last_error(c.handle).second,
        "at yvo_ts_set_ttl: Aggregated table 'agg' holds 2 rows, which its window made of the rows pushed "
        "into it: they lie in the bucket its time to live of 86400 s names and cannot be moved to the one "
        "604800 s names. Its time to live stays 86400 s; nothing was changed. Set the time to live of an "
        "aggregated table before rows are pushed into it, or make the table again with the one it needs "
        "(DROP TABLE, then CREATE AGGREGATED TABLE ... TTL = 604800s), which computes its rows anew from "
        "the rows pushed after.");
    const auto statement = run_query(c.handle, "ALTER TABLE agg SET TTL 7d");
    EXPECT_EQ(statement.code, yvo_e_operation_not_permitted) << statement.message;
    EXPECT_NE(statement.message.find("The requested operation is not supported on aggregated tables."),
              std::string::npos)
        << statement.message;

    EXPECT_EQ(ttl_ms_of(c.handle, "agg"), static_cast<std::uint64_t>(day * 1000));
    EXPECT_EQ(bucket_names(c.handle, "agg"), buckets);
    // The window keeps the hour of 09:00 open across the calls.
    for (const char * table : {"agg", "model"})
        insert(c.handle, table, later_rows);
    EXPECT_EQ(window_rows(c.handle, "agg"), window_rows(c.handle, "model"));
    EXPECT_EQ(window_rows(c.handle, "agg").size(), 3U);
    EXPECT_EQ(bucket_names(c.handle, "agg"), buckets);

    // The time to live it has is no change.
    EXPECT_EQ(yvo_ts_set_ttl(c.handle, "agg", day * 1000), yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(window_rows(c.handle, "agg"), window_rows(c.handle, "model"));
}

// An aggregated table that holds no row takes the change: its rows are then
// made in the bucket the new time to live names, as those of a table made
// with it.
TEST_P(aggregated_ttl_change, a_table_without_rows_takes_the_change)
{
    create_hourly(c.handle, "agg", day);
    create_hourly(c.handle, "model", week);
    ASSERT_EQ(yvo_ts_set_ttl(c.handle, "agg", week * 1000), yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(ttl_ms_of(c.handle, "agg"), static_cast<std::uint64_t>(week * 1000));
    for (const char * table : {"agg", "model"}) {
        insert(c.handle, table, first_rows);
        insert(c.handle, table, later_rows);
    }
    EXPECT_EQ(window_rows(c.handle, "agg"), window_rows(c.handle, "model"));
    const auto names = bucket_names(c.handle, "agg");
    EXPECT_NE(std::ranges::find(names, aggregated_bucket("agg", week)), names.end());
}

INSTANTIATE_TEST_SUITE_P(nodes, aggregated_ttl_change, ::testing::Values(1, 3),
                         [](const auto & info) { return std::to_string(info.param) + "_nodes"; });

} // namespace YVO_FILE_ID
