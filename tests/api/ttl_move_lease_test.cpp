// A move of a table's rows to the buckets of its time to live that outlasts
// the lease of its marker, beside another client whose write meets the rows
// still under the earlier time to live. The mover tells its marker again
// well within the lease all the while, and the other client, seeing the
// marker change, waits for the move instead of taking it over; once the
// move is done, the write goes. The lease is shortened on both handles, so
// that the move outlasts it within seconds instead of the half minute a
// user's handle waits.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"
#include "ttl_tables.hpp"

#include "api/live_handle.hpp"
#include "client/handle/node_client_base.hpp"
#include "node/test_node.hpp"
#include "records/entries/bucket_names.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// Long beside a round of the move, which takes 0.1 to 1 s on two busy cores:
// the mover renews its marker once a third of the lease passed.
constexpr auto lease = 6s;
// A row in each: after a first round of 64 shards, the move takes one shard
// a round, each round's read held on its way to the node: 72 rounds outlast
// the lease twice.
constexpr std::size_t shards = 136;
constexpr auto read_held = 150ms;
constexpr std::uint64_t month_ms = std::uint64_t{30} * 86'400 * 1000;

void shorten_lease(yvo_handle_t handle)
{
    yvo::api::live_client(handle)->ttl_moves().set_marker_lease(lease);
}

// The marker's bytes as its owner node holds them; none once it is gone.
std::optional<std::string> marker_bytes(connected_cluster & c, std::size_t owner, const std::string & marker)
{
    std::optional<std::string> bytes;
    c.nodes.entries(owner).with_contents([&](yvo::test_node::entry_store::contents & contents) {
        if (const auto found = contents.entries.find(marker); found != contents.entries.end())
            bytes = found->second.bytes;
    });
    return bytes;
}

// `name ($timestamp, v INT64)` of hourly shards, with a time to live of
// `ttl_s` seconds (none for 0).
void create_table(yvo_handle_t handle, const std::string & name, std::int64_t ttl_s)
{
    const std::string ttl = ttl_s == 0 ? std::string{} : " TTL " + std::to_string(ttl_s) + "s";
    const auto made =
        run_query(handle, "CREATE TABLE " + name + " ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h" + ttl);
    ASSERT_EQ(made.code, yvo_e_ok) << made.message;
}

// One row an hour from `first_second`, v counting from `first_v`, each row
// in a shard of its own.
yvo_error_t push_hourly(yvo_handle_t handle, const std::string & name, std::int64_t first_second,
                        std::int64_t first_v, yvo_exp_batch_deduplication_mode_t dedup)
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> values;
    for (std::size_t k = 0; k < shards; ++k) {
        times.push_back({first_second + static_cast<std::int64_t>(k) * ttl_hour, 0});
        values.push_back(first_v + static_cast<std::int64_t>(k));
    }
    const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, values.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = name.c_str();
    table.data = {times.size(), 1, times.data(), columns};
    table.deduplication_mode = dedup;
    return yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &table, nullptr, 1);
}

std::vector<std::vector<std::string>> rows_of(yvo_handle_t handle, const std::string & name)
{
    auto read = run_query(handle, "SELECT $timestamp, v FROM " + name);
    EXPECT_EQ(read.code, yvo_e_ok) << read.message;
    std::ranges::sort(read.rows);
    return read.rows;
}

TEST(ttl_move_lease, a_move_longer_than_the_lease_renews_its_marker_and_is_not_taken_over)
{
    constexpr auto none = yvo_exp_batch_deduplication_mode_disabled;
    connected_cluster c{3};
    // Rows under no time to live; the model is made with the time to live
    // the move ends with, and given the rows the other client writes too.
    create_table(c.handle, "leased", 0);
    create_table(c.handle, "model", static_cast<std::int64_t>(month_ms / 1000));
    for (const char * table : {"leased", "model"})
        ASSERT_EQ(push_hourly(c.handle, table, ttl_first_second, 0, none), yvo_e_ok)
            << last_error(c.handle).second;
    ASSERT_EQ(push_hourly(c.handle, "model", ttl_first_second + 900, 1'000, none), yvo_e_ok)
        << last_error(c.handle).second;

    open_handle other;
    // Hang bounds: each handle waits the other out.
    c.connect_another(other, 60'000);
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 60'000), yvo_e_ok);
    shorten_lease(c.handle);
    shorten_lease(other);
    // After its first round, the move takes one shard a round.
    ASSERT_EQ(yvo_option_set_client_max_batch_load(c.handle, 1), yvo_e_ok);
    c.hold(yvo::protocol::ts::bulk_reader::number, {0, 1, 2}, read_held, 1'000);

    const std::string marker = yvo::compute_ts_move_marker_alias(yvo::slice{std::string_view{"leased"}}).name;
    const std::size_t owner = c.owner_of(marker);
    std::atomic<bool> moved{false};
    yvo_error_t move_code = yvo_e_ok;
    std::string move_message;
    std::thread mover{[&] {
        move_code = yvo_ts_set_ttl(c.handle, "leased", month_ms);
        move_message = last_error(c.handle).second;
        moved = true;
    }};

    // Every change of the marker's bytes, from its first till it is gone.
    std::vector<clock_type::time_point> changes;
    std::optional<std::string> seen;
    std::thread writer;
    yvo_error_t write_code = yvo_e_ok;
    std::string write_message;
    clock_type::time_point write_answered{};
    const auto started = clock_type::now();
    // A hang bound of a minute.
    while (clock_type::now() - started < 60s) {
        const auto now = marker_bytes(c, owner, marker);
        if (now != seen) {
            changes.push_back(clock_type::now());
            seen = now;
            // The other client writes once the move stands.
            if (now && !writer.joinable())
                writer = std::thread{[&] {
                    write_code = push_hourly(other, "leased", ttl_first_second + 900, 1'000,
                                             yvo_exp_batch_deduplication_mode_drop);
                    write_message = last_error(other).second;
                    write_answered = clock_type::now();
                }};
        }
        if (moved && !now) break;
        std::this_thread::sleep_for(10ms);
    }
    mover.join();
    const auto move_ended = clock_type::now();
    if (writer.joinable()) writer.join();
    c.heal();

    EXPECT_EQ(move_code, yvo_e_ok) << move_message;
    ASSERT_GE(changes.size(), 2U);
    // The move outlasted the lease, and told the marker again within it
    // each time.
    EXPECT_GT(changes.back() - changes.front(), lease + lease / 2);
    std::string timeline;
    for (const auto & at : changes)
        timeline +=
            " " + std::to_string(
                      std::chrono::duration_cast<std::chrono::milliseconds>(at - changes.front()).count());
    std::printf("the marker changed at (ms):%s\n", timeline.c_str());
    for (std::size_t k = 1; k < changes.size(); ++k)
        EXPECT_LT(changes[k] - changes[k - 1], lease)
            << "the marker stood unchanged " << k << " changes after it was made";
    // The other client waited for the move, then wrote.
    EXPECT_EQ(write_code, yvo_e_ok) << write_message;
    EXPECT_GE(write_answered, move_ended - 1s);
    const auto got = rows_of(c.handle, "leased");
    EXPECT_EQ(got.size(), 2 * shards);
    EXPECT_EQ(got, rows_of(c.handle, "model"));
}

} // namespace YVO_FILE_ID
