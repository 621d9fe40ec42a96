// Calls whose effect or answer depends on how often they run are not sent
// again once their request may have reached a node: a node that applied the
// request and then closed the connection in the middle of its reply must not
// see it twice, whatever layer would resend it (the broker's replay, the
// request builder's attempts, the retrying frame). Reads and idempotent
// writes keep their retries.

#include "errors/result_code.hpp"
#include "serialization/protocol/blob_messages.hpp"
#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/control/admin_messages.hpp"
#include "serialization/protocol/direct_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/batch_push.hpp"

#include "connected_cluster.hpp"
#include "node/stores/backup_file.hpp"
#include "query_table.hpp"
#include "support/temporary_folder.hpp"

#include <yvo/admin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;
using yvo::api::test_support::run_query;

std::int64_t stored_integer(connected_cluster & c, std::size_t node, const std::string & alias)
{
    return c.nodes.entries(node).with_contents([&](auto & store) { return store.entries.at(alias).integer; });
}

std::string stored_bytes(connected_cluster & c, const std::string & alias)
{
    return c.nodes.entries(c.owner_of(alias)).with_contents([&](auto & store) {
        const auto found = store.entries.find(alias);
        return found == store.entries.end() ? std::string{"<gone>"} : found->second.bytes;
    });
}

std::string address_of(connected_cluster & c, std::size_t node)
{
    return "127.0.0.1:" + std::to_string(c.nodes.endpoint(node).port());
}

// A cluster whose handle re-stabilises on connection failures, so that the
// retrying frame would run a call again.
struct retrying_cluster : connected_cluster
{
    retrying_cluster() : connected_cluster{3}
    {
        // The wait may not be shorter than the time-out.
        int timeout = 0;
        EXPECT_EQ(yvo_option_get_timeout(handle, &timeout), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_stabilization_max_wait(handle, timeout), yvo_e_ok);
    }

    // `node` applies the next request that carries `message`, then closes
    // the connection in the middle of the reply.
    void cut_next_reply(std::size_t node, std::uint16_t message)
    {
        nodes.change_faults([&](test_node::fault_switches & f) {
            f.nodes.at(node).reply = {test_node::fault::close_mid_frame, 1, {}, message};
        });
    }
};

// The integer "i" at 10 on its owner, with a direct handle to that node
// whose connection is warm: the replay of a reused connection is one of the
// layers that would send a request again.
struct integer_cluster : retrying_cluster
{
    std::size_t node = owner_of("i");
    yvo_direct_handle_t direct = yvo_direct_connect(handle, address_of(*this, node).c_str());

    integer_cluster()
    {
        EXPECT_NE(direct, nullptr);
        EXPECT_EQ(yvo_int_put(handle, "i", 10, yvo_never_expires), yvo_e_ok);
        std::int64_t value = 0;
        EXPECT_EQ(yvo_direct_int_get(direct, "i", &value), yvo_e_ok);
    }
    ~integer_cluster() { yvo_direct_close(direct); }
};

// The rows of the table "t" that the nodes store.
std::size_t stored_rows(connected_cluster & c)
{
    std::size_t rows = 0;
    for (std::size_t node = 0; node < c.nodes.size(); ++node)
        rows += c.nodes.pushes(node).rows("t").size();
    return rows;
}

TEST(single_run_calls, an_add_the_node_applied_is_not_sent_again)
{
    struct add_case
    {
        const char * name;
        bool direct;
        std::uint16_t message;
    };
    for (const add_case test : {add_case{"yvo_int_add", false, protocol::integer::add::number},
                                add_case{"yvo_direct_int_add", true, protocol::direct::int_add::number}}) {
        SCOPED_TRACE(test.name);
        integer_cluster c;
        std::int64_t value = 0;
        const auto add = [&] {
            return test.direct ? yvo_direct_int_add(c.direct, "i", 1, &value)
                               : yvo_int_add(c.handle, "i", 1, &value);
        };
        c.cut_next_reply(c.node, test.message);
        // The node was reached: the connection failed, the host was found.
        // The add may have been made (integer.h, direct.h).
        EXPECT_EQ(add(), yvo_e_partial_failure);
        EXPECT_EQ(stored_integer(c, c.node, "i"), 11);

        // Without a fault the next add goes through, once.
        EXPECT_EQ(add(), yvo_e_ok);
        EXPECT_EQ(value, 12);
    }
}

// A push that adds rows to what the shards hold is not sent again once a node
// may have stored them, by any layer; it reports that part of it may be
// stored. A transactional push is: its first transaction is rolled back, and
// the retry's commits the rows once.
TEST(single_run_calls, a_push_that_appends_is_not_sent_again)
{
    struct push_case
    {
        const char * name;
        yvo_exp_batch_push_mode_t mode;
        std::uint16_t message;
        yvo_error_t expected;
    };
    const push_case cases[] = {
        {"fast", yvo_exp_batch_push_fast, protocol::ts::batch_push::number, yvo_e_partial_failure},
        {"async", yvo_exp_batch_push_async, protocol::ts::batch_push_async::number, yvo_e_partial_failure},
        {"transactional", yvo_exp_batch_push_transactional, protocol::ts::batch_push::number, yvo_e_ok},
    };
    const yvo_timespec_t times[] = {{100, 0}, {200, 0}, {300, 0}};
    const std::int64_t values[] = {1, 2, 3};
    const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, values}};
    for (const auto & test : cases) {
        SCOPED_TRACE(test.name);
        retrying_cluster c;
        const yvo_ts_column_info_ex_t schema[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                                  {"v", yvo_ts_column_int64, nullptr}};
        ASSERT_EQ(yvo_ts_create_ex(c.handle, "t", 86'400'000, schema, 2, 0), yvo_e_ok);
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {3, 1, times, columns};
        // A first push leaves a warm connection, which the broker would
        // replay a request on.
        ASSERT_EQ(yvo_exp_batch_push(c.handle, test.mode, &table, nullptr, 1), yvo_e_ok);
        for (std::size_t node = 0; node < c.nodes.size(); ++node)
            c.cut_next_reply(node, test.message);
        EXPECT_EQ(yvo_exp_batch_push(c.handle, test.mode, &table, nullptr, 1), test.expected);
        EXPECT_EQ(stored_rows(c), 6u);
    }
}

TEST(single_run_calls, reads_that_change_and_swaps_are_not_sent_again)
{
    struct change_case
    {
        const char * name;
        std::uint16_t message;
        std::function<yvo_error_t(yvo_handle_t)> call;
        // What the blob holds after the one run the node made.
        std::string stored;
        // What the call answers: the change may have been made (blob.h), or,
        // for the removal, which its transaction rolled back, the
        // connection's failure.
        yvo_error_t answered = yvo_e_partial_failure;
    };
    const change_case cases[] = {
        {"yvo_blob_get_and_update", protocol::blob::get_and_update::number,
         [](yvo_handle_t h) {
             const void * content = nullptr;
             std::size_t size = 0;
             return yvo_blob_get_and_update(h, "b", "new", 3, yvo_never_expires, &content, &size);
         },
         "new"},
        {"yvo_blob_get_and_remove", protocol::common::get_and_remove::number,
         [](yvo_handle_t h) {
             const void * content = nullptr;
             std::size_t size = 0;
             return yvo_blob_get_and_remove(h, "b", &content, &size);
         },
         "old", yvo_e_connection_reset},
        {"yvo_blob_compare_and_swap", protocol::blob::compare_and_swap::number,
         [](yvo_handle_t h) {
             const void * content = nullptr;
             std::size_t size = 0;
             return yvo_blob_compare_and_swap(h, "b", "new", 3, "old", 3, yvo_never_expires, &content, &size);
         },
         "new"},
        {"yvo_reserved_blob_cas_partial", protocol::blob::compare_and_swap_partial::number,
         [](yvo_handle_t h) {
             const void * content = nullptr;
             std::size_t size = 0;
             return yvo_reserved_blob_cas_partial(h, "b", "NE", 2, "ld", 2, 1, yvo_never_expires, &content,
                                                  &size);
         },
         "oNE"},
    };
    for (const auto & test : cases) {
        SCOPED_TRACE(test.name);
        retrying_cluster c;
        ASSERT_EQ(yvo_blob_put(c.handle, "b", "old", 3, yvo_never_expires), yvo_e_ok);
        c.cut_next_reply(c.owner_of("b"), test.message);
        // Sent again, the call would report what its first run changed (a
        // content already swapped, an entry already removed) as its own
        // outcome.
        EXPECT_EQ(test.call(c.handle), test.answered);
        EXPECT_EQ(stored_bytes(c, "b"), test.stored);
    }
}

TEST(single_run_calls, reads_and_idempotent_writes_keep_their_retries)
{
    retrying_cluster c;
    const std::size_t node = c.owner_of("b");
    ASSERT_EQ(yvo_blob_put(c.handle, "b", "old", 3, yvo_never_expires), yvo_e_ok);
    c.cut_next_reply(node, protocol::blob::update::number);
    EXPECT_EQ(yvo_blob_update(c.handle, "b", "new", 3, yvo_never_expires), yvo_e_ok);
    EXPECT_EQ(stored_bytes(c, "b"), "new");
    c.cut_next_reply(node, protocol::common::get::number);
    const void * content = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(yvo_blob_get(c.handle, "b", &content, &size), yvo_e_ok);
    EXPECT_EQ(std::string(static_cast<const char *>(content), size), "new");
    yvo_release(c.handle, content);
}

// How many requests carrying `message` node `node` received.
std::size_t received(connected_cluster & c, std::size_t node, std::uint16_t message)
{
    const auto sent = c.sent(message);
    return static_cast<std::size_t>(
        std::ranges::count_if(sent, [&](const test_node::logged_request & r) { return r.node == node; }));
}

// A backup the node may have run, or may still run, is not sent again by
// any layer: the broker's replay on a fresh connection would run it twice,
// and the retrying frame's second run would meet the first one still
// running and answer "resource locked", another backup's refusal, for the
// call's own. Its answer says that the backup may have been made.
TEST(single_run_calls, a_backup_the_node_may_have_run_is_not_sent_again)
{
    namespace direct = protocol::direct;
    struct backup_case
    {
        const char * name;
        std::uint16_t message;
        // The node's pace per item written: a backup slower than the call's
        // time-out when not 0.
        std::chrono::microseconds pace;
        bool cut;
        // Part of the last error.
        const char * known;
    };
    const backup_case cases[] = {
        {"a backup whose reply is cut on a connection used before", direct::backup::number,
         std::chrono::microseconds{0}, true, "; the backup may have been made, or may still run there"},
        {"a backup that runs past the call's time-out", direct::backup::number,
         std::chrono::microseconds{400'000}, false,
         "(The operation timed out.); its answer was lost; the backup may have been made, or may still run "
         "there"},
        {"an S3 backup whose reply is cut on a connection used before", direct::backup_s3::number,
         std::chrono::microseconds{0}, true, "; the backup may have been made, or may still run there"},
    };
    for (const auto & test : cases) {
        SCOPED_TRACE(test.name);
        retrying_cluster c;
        ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
        ASSERT_EQ(yvo_option_set_stabilization_max_wait(c.handle, 1'000), yvo_e_ok);
        const std::size_t node = 1;
        yvo_direct_handle_t to_node = yvo_direct_connect(c.handle, address_of(c, node).c_str());
        ASSERT_NE(to_node, nullptr);
        // Items enough for the paced backup to outlast the time-out; the
        // connection to the node is in the handle's pool before the call.
        for (int k = 0; k < 8; ++k)
            ASSERT_EQ(yvo_direct_int_put(to_node, ("held" + std::to_string(k)).c_str(), k, 0), yvo_e_ok);
        const auto folder = test::make_temporary_folder("backup-once");
        c.nodes.backups(node).set_pace(test.pace);
        if (test.cut) c.cut_next_reply(node, test.message);
        const yvo_error_t code =
            test.message == direct::backup::number
                ? yvo_direct_node_backup(to_node, folder.c_str(), nullptr)
                : yvo_direct_node_s3_backup(to_node, "bucket", "prefix", nullptr, nullptr);
        const std::string message = last_error(c.handle).second;
        // The backup the node still runs ends before the node is read.
        c.nodes.backups(node).set_pace(std::chrono::microseconds{0});
        for (int k = 0; k < 6'000 && c.nodes.backups(node).running(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        EXPECT_EQ(received(c, node, test.message), 1u);
        EXPECT_EQ(code, yvo_e_partial_failure) << message;
        const std::string subject = test.message == direct::backup::number
                                        ? "Backing up node " + address_of(c, node) + " into '" +
                                              folder.string() + "': the request reached node "
                                        : "Backing up node " + address_of(c, node) +
                                              " into the S3 bucket 'bucket': the request reached node ";
        EXPECT_NE(message.find(subject), std::string::npos) << message;
        EXPECT_NE(message.find(test.known), std::string::npos) << message;
        if (test.message == direct::backup::number) {
            EXPECT_TRUE(std::filesystem::exists(folder / test_node::complete_backup_name));
        }
        yvo_direct_close(to_node);
        std::filesystem::remove_all(folder);
    }
}

// A purge a node may have carried out is not sent to it again: the answer
// says that its entries may have been purged. Migration and replication,
// whose stop and restart leave the same state however often they arrive,
// keep the replay of a connection the node closed.
TEST(single_run_calls, a_purge_the_node_may_have_carried_out_is_not_sent_again)
{
    connected_cluster c{3};
    // The handle's connections to the nodes are in its pool before the call.
    ASSERT_EQ(yvo_purge_all(c.handle, 5'000), yvo_e_ok);
    ASSERT_EQ(yvo_blob_put(c.handle, "b", "x", 1, yvo_never_expires), yvo_e_ok);
    c.nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes.at(1).reply = {
            test_node::fault::close_mid_frame, 1, {}, protocol::control::purge_all::number};
        f.nodes.at(2).reply = {
            test_node::fault::close_mid_frame, 1, {}, protocol::control::range_updater::number};
    });
    const yvo_error_t code = yvo_purge_all(c.handle, 5'000);
    const std::string message = last_error(c.handle).second;
    EXPECT_EQ(received(c, 1, protocol::control::purge_all::number), 2u) << "the first purge and this one";
    EXPECT_EQ(received(c, 2, protocol::control::range_updater::number), 5u)
        << "the first purge's two, this one's two and the stop's replay";
    EXPECT_EQ(code, yvo_e_partial_failure) << message;
    EXPECT_NE(message.find("the request reached node " + address_of(c, 1) + " ("), std::string::npos)
        << message;
    EXPECT_NE(message.find("its answer was lost: its entries may have been purged"), std::string::npos)
        << message;
    EXPECT_EQ(stored_bytes(c, "b"), "<gone>");
}

// A node that closed the connection while it sat idle in the pool (as a
// restart does) does not cost a call that runs once its success: the dead
// connection is seen before the request goes out, and a fresh one carries
// it.
TEST(single_run_calls, a_connection_the_node_closed_while_idle_is_not_used)
{
    integer_cluster c;
    const std::size_t accepted = c.nodes.accepted_connections(c.node);
    c.nodes.close_connections();
    // Loopback delivers the close at once; the pause only leaves room for a
    // busy machine.
    std::this_thread::sleep_for(std::chrono::milliseconds{50});

    std::int64_t value = 0;
    EXPECT_EQ(yvo_direct_int_add(c.direct, "i", 1, &value), yvo_e_ok);
    EXPECT_EQ(value, 11);
    EXPECT_EQ(yvo_int_add(c.handle, "i", 1, &value), yvo_e_ok);
    EXPECT_EQ(value, 12);
    EXPECT_GT(c.nodes.accepted_connections(c.node), accepted);
}

// Rows of a table of hourly shards, with the value each holds.
struct hour_rows
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> values;

    // `count` rows from the first second of 2024, `spread` of them over its
    // first hour, valued from `first`.
    hour_rows(std::size_t count, std::int64_t first, std::size_t spread = 0)
    {
        if (spread == 0) spread = count;
        for (std::size_t r = 0; r < count; ++r) {
            times.push_back({1'704'067'200 + static_cast<std::int64_t>(r * 3600 / spread), 0});
            values.push_back(first + static_cast<std::int64_t>(r));
        }
    }

    yvo_error_t push(yvo_handle_t handle, yvo_exp_batch_push_mode_t mode,
                     yvo_exp_batch_deduplication_mode_t dedup) const
    {
        const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, values.data()}};
        const yvo_ts_range_t hour{{1'704'067'200, 0}, {1'704'067'200 + 3600, 0}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {times.size(), 1, times.data(), columns};
        table.deduplication_mode = dedup;
        if (mode == yvo_exp_batch_push_truncate) {
            table.truncate_ranges = &hour;
            table.truncate_range_count = 1;
        }
        return yvo_exp_batch_push(handle, mode, &table, nullptr, 1);
    }
};

// The nodes close every idle connection between two pushes on three nodes
// (a push reads the table's definition, a deduplicating or truncating one
// the table's moves on two nodes at once, then commits): the second push
// answers success, and the table holds each row its model says once.
TEST(single_run_calls, a_push_after_the_nodes_closed_their_idle_connections_lands_once)
{
    const hour_rows first{100, 0};
    const struct
    {
        const char * name;
        yvo_exp_batch_push_mode_t mode;
        yvo_exp_batch_deduplication_mode_t dedup;
        hour_rows second;
        // The values the table holds after both pushes.
        std::vector<std::int64_t> model;
    } cases[] = {
        {"transactional", yvo_exp_batch_push_transactional, yvo_exp_batch_deduplication_mode_disabled,
         hour_rows{100, 100}, hour_rows{200, 0}.values},
        {"deduplicating, the same rows and ten more", yvo_exp_batch_push_transactional,
         yvo_exp_batch_deduplication_mode_drop, hour_rows{110, 0, 100}, hour_rows{110, 0}.values},
        {"truncating the hour", yvo_exp_batch_push_truncate, yvo_exp_batch_deduplication_mode_disabled,
         hour_rows{50, 1000}, hour_rows{50, 1000}.values},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.name);
        connected_cluster c{3};
        ASSERT_EQ(run_query(c.handle, "CREATE TABLE t ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h").code,
                  yvo_e_ok);
        ASSERT_EQ(
            first.push(c.handle, yvo_exp_batch_push_transactional, yvo_exp_batch_deduplication_mode_disabled),
            yvo_e_ok)
            << last_error(c.handle).second;
        // The same rows again in the case's mode, which leaves them as they
        // are, so that every connection the second push takes is one used
        // before (a plain push's are the first's).
        if (one.mode != yvo_exp_batch_push_transactional ||
            one.dedup != yvo_exp_batch_deduplication_mode_disabled) {
            ASSERT_EQ(first.push(c.handle, one.mode, one.dedup), yvo_e_ok) << last_error(c.handle).second;
        }
        std::size_t accepted = 0;
        for (std::size_t k = 0; k < 3; ++k)
            accepted += c.nodes.accepted_connections(k);
        c.nodes.close_connections();
        // Loopback delivers the close at once; the pause only leaves room
        // for a busy machine.
        std::this_thread::sleep_for(std::chrono::milliseconds{50});

        EXPECT_EQ(one.second.push(c.handle, one.mode, one.dedup), yvo_e_ok) << last_error(c.handle).second;
        std::size_t now = 0;
        for (std::size_t k = 0; k < 3; ++k)
            now += c.nodes.accepted_connections(k);
        EXPECT_GT(now, accepted) << "the push went on fresh connections";
        const auto read = run_query(c.handle, "SELECT v FROM t");
        ASSERT_EQ(read.code, yvo_e_ok) << read.message;
        std::vector<std::int64_t> held;
        for (const auto & row : read.rows)
            held.push_back(std::stoll(row.at(0)));
        std::ranges::sort(held);
        EXPECT_EQ(held, one.model);
    }
}

} // namespace YVO_FILE_ID
