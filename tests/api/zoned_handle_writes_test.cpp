// Statements that write rows they read, run on a handle whose time zone is
// not UTC: the zone changes how a result's timestamp cells come back to the
// program, never the instants a statement stores. What was written is read
// back on a second handle, of the default zone.

#include "api_test_support.hpp"
#include "node/test_node.hpp"
#include "query_table.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::open_handle;
using yvo::api::test_support::query_table;
using yvo::api::test_support::run_query;

// 2024-03-31T00:00:00Z; Paris moves from +01:00 to +02:00 at 01:00 UTC.
constexpr std::int64_t change_day = 1'711'843'200;

// A cell's text (support/cell_text.hpp) for the UTC time hh:mm of that day.
std::string utc(int hours, int minutes)
{
    return fmt::format("{}.000000000", change_day + hours * 3600 + minutes * 60);
}

using rows = std::vector<std::vector<std::string>>;

// Table "src" holds a row every half hour from 00:30 to 02:30 UTC, across
// the change to summer time; its column `seen` holds the row's own time.
struct zoned_cluster
{
    yvo::test_node::cluster nodes{yvo::test_node::cluster_options{3, 0}};
    open_handle in_utc;
    open_handle in_paris;

    zoned_cluster()
    {
        EXPECT_EQ(yvo_connect(in_utc, nodes.uri().c_str()), yvo_e_ok);
        EXPECT_EQ(yvo_connect(in_paris, nodes.uri().c_str()), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_timezone(in_paris, "Europe/Paris"), yvo_e_ok);
        create("src");
        expect_ok(
            in_utc,
            "INSERT INTO src ($timestamp, seen, v) VALUES "
            "(2024-03-31T00:30:00, 2024-03-31T00:30:00, 1), (2024-03-31T01:00:00, 2024-03-31T01:00:00, 2), "
            "(2024-03-31T01:30:00, 2024-03-31T01:30:00, 3), (2024-03-31T02:00:00, 2024-03-31T02:00:00, 4), "
            "(2024-03-31T02:30:00, 2024-03-31T02:30:00, 5)");
    }

    void create(const std::string & table)
    {
        expect_ok(in_utc, "CREATE TABLE " + table +
                              " ($timestamp TIMESTAMP, seen TIMESTAMP, v DOUBLE) SHARD_SIZE = 1h");
    }

    static void expect_ok(yvo_handle_t handle, const std::string & statement)
    {
        const query_table out = run_query(handle, statement);
        EXPECT_EQ(out.code, yvo_e_ok) << statement << ": " << out.message;
    }

    // The rows of `table` (time and `seen`) as a UTC handle reads them.
    rows stored(const std::string & table)
    {
        const query_table out = run_query(in_utc, "SELECT $timestamp, seen FROM " + table);
        EXPECT_EQ(out.code, yvo_e_ok) << out.message;
        return out.rows;
    }
};

const rows source_rows{{utc(0, 30), utc(0, 30)},
                       {utc(1, 0), utc(1, 0)},
                       {utc(1, 30), utc(1, 30)},
                       {utc(2, 0), utc(2, 0)},
                       {utc(2, 30), utc(2, 30)}};

TEST(zoned_handle_writes, insert_select_stores_the_instants_it_read)
{
    zoned_cluster c;
    const struct
    {
        const char * select;
        rows stored;
    } cases[] = {
        {"SELECT $timestamp, seen, v FROM src", source_rows},
        {"SELECT * FROM src", source_rows},
        // ORDER BY and LIMIT choose among the instants, not the wall-clock times.
        {"SELECT $timestamp, seen, v FROM src ORDER BY seen DESC LIMIT 3",
         {{utc(1, 30), utc(1, 30)}, {utc(2, 0), utc(2, 0)}, {utc(2, 30), utc(2, 30)}}},
        {"SELECT $timestamp, seen, v FROM src WHERE seen >= 2024-03-31T01:00:00 AND seen < "
         "2024-03-31T02:00:00",
         {{utc(1, 0), utc(1, 0)}, {utc(1, 30), utc(1, 30)}}},
        // Buckets are UTC hours, written at their UTC starts.
        {"SELECT $timestamp, max(seen) AS seen, sum(v) AS v FROM src IN RANGE(2024-03-31, +3h) GROUP BY 1h",
         {{utc(0, 0), utc(0, 30)}, {utc(1, 0), utc(1, 30)}, {utc(2, 0), utc(2, 30)}}},
        // A zone the statement names is its own conversion, and is written so.
        {"SELECT $timestamp, seen AT TIME ZONE 'Europe/Paris' AS seen, v FROM src",
         {{utc(0, 30), utc(1, 30)},
          {utc(1, 0), utc(3, 0)},
          {utc(1, 30), utc(3, 30)},
          {utc(2, 0), utc(4, 0)},
          {utc(2, 30), utc(4, 30)}}},
    };
    int k = 0;
    for (const auto & item : cases) {
        const std::string target = "copy" + std::to_string(k++);
        c.create(target);
        zoned_cluster::expect_ok(c.in_paris, "INSERT INTO " + target + " " + item.select);
        EXPECT_EQ(c.stored(target), item.stored) << item.select;
    }
}

TEST(zoned_handle_writes, results_read_on_the_zoned_handle_keep_the_wall_clock)
{
    zoned_cluster c;
    // 00:30 UTC is 01:30 in Paris; from 01:00 UTC on, Paris is two hours ahead.
    const rows wall_clock{{utc(1, 30), utc(1, 30)},
                          {utc(3, 0), utc(3, 0)},
                          {utc(3, 30), utc(3, 30)},
                          {utc(4, 0), utc(4, 0)},
                          {utc(4, 30), utc(4, 30)}};
    EXPECT_EQ(run_query(c.in_paris, "SELECT $timestamp, seen FROM src").rows, wall_clock);

    // The table INSERT ... SELECT gives back is a result too; what it wrote
    // are the instants.
    c.create("copied");
    const query_table inserted = run_query(c.in_paris, "INSERT INTO copied SELECT $timestamp, seen FROM src");
    ASSERT_EQ(inserted.code, yvo_e_ok) << inserted.message;
    EXPECT_EQ(inserted.rows, wall_clock);
    EXPECT_EQ(c.stored("copied"), source_rows);
}

// UPDATE computes its values on the nodes, from the stored rows: neither its
// condition nor its values are moved.
TEST(zoned_handle_writes, update_writes_and_selects_by_utc_times)
{
    zoned_cluster c;
    c.create("updated");
    zoned_cluster::expect_ok(c.in_utc, "INSERT INTO updated SELECT * FROM src");
    zoned_cluster::expect_ok(
        c.in_paris, "UPDATE updated SET seen = 2024-03-31T00:00:00 WHERE seen < 2024-03-31T01:00:00");
    rows expected = source_rows;
    expected[0][1] = utc(0, 0);
    EXPECT_EQ(c.stored("updated"), expected);
}

} // namespace YVO_FILE_ID
