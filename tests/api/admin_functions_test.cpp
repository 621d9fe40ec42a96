// The cluster administration functions against 1- and 3-node test
// clusters: what each node receives (payload bytes written by hand), the
// argument checks, the fold of the nodes' answers and the progress sums.

#include "errors/map_error.hpp"
#include "errors/protocol_error.hpp"
#include "errors/result_code.hpp"

#include "connected_cluster.hpp"
#include "support/temporary_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::api::test_support::wire;

// What node `node` logged of the administration messages, in order.
std::vector<test_node::admin_store::received> admin_log(connected_cluster & c, std::size_t node)
{
    std::vector<test_node::admin_store::received> log;
    c.nodes.change_stores([&](test_node::stores & data) { log = data.admin.at(node).log(); });
    return log;
}

void clear_admin_logs(connected_cluster & c)
{
    c.nodes.change_stores([](test_node::stores & data) {
        for (auto & node : data.admin)
            node.with_contents([](test_node::admin_store::contents & store) { store.log.clear(); });
    });
}

struct broadcast_case
{
    const char * name;
    std::function<yvo_error_t(yvo_handle_t)> call;
    std::string payload;
};

std::vector<broadcast_case> broadcast_cases()
{
    return {
        {"purge_cache", [](yvo_handle_t h) { return yvo_purge_cache(h, 5000); }, wire({0x18, 0x00, 0x00})},
        {"trim_all", [](yvo_handle_t h) { return yvo_trim_all(h, 0, 5000); }, wire({0x16, 0x00, 0x01, 0x00})},
        {"abort_trim_all", [](yvo_handle_t h) { return yvo_abort_trim_all(h); }, wire({0x2D, 0x00, 0x00})},
        {"compact", [](yvo_handle_t h) { return yvo_cluster_compact(h, nullptr); },
         wire({0x1C, 0x00, 0x01, 0x00, 0x00, 0x00})},
        {"abort_compact", [](yvo_handle_t h) { return yvo_cluster_abort_compact(h); },
         wire({0x29, 0x00, 0x00})},
        {"sync_with_master", [](yvo_handle_t h) { return yvo_cluster_sync_with_master(h); },
         wire({0x2A, 0x00, 0x00})},
        {"reload_user_config", [](yvo_handle_t h) { return yvo_cluster_reload_user_config(h); },
         wire({0x1D, 0x00, 0x00, 0x01, 0x00})},
        {"enable_auto_compaction",
         [](yvo_handle_t h) { return yvo_option_cluster_enable_auto_compaction(h); },
         wire({0x1B, 0x00, 0x00, 0x00})},
        {"disable_auto_compaction",
         [](yvo_handle_t h) { return yvo_option_cluster_disable_auto_compaction(h); },
         wire({0x1B, 0x00, 0x00, 0x01})},
        {"tidy_memory", [](yvo_handle_t h) { return yvo_option_cluster_tidy_memory(h); },
         wire({0x1B, 0x00, 0x00, 0x02})},
        {"async_flush_on", [](yvo_handle_t h) { return yvo_option_set_cluster_async_flush(h, 1); },
         wire({0x31, 0x00, 0x00, 0x00, 0x01})},
        {"async_flush_off", [](yvo_handle_t h) { return yvo_option_set_cluster_async_flush(h, 0); },
         wire({0x31, 0x00, 0x00, 0x00, 0x00})},
    };
}

class cluster_commands : public ::testing::TestWithParam<std::size_t>
{
};

// Every node gets one request, each under an id of its own (the numbers 1,
// 2, 3 the client reads the answers by stay the client's).
TEST_P(cluster_commands, reach_every_node_once)
{
    connected_cluster c{GetParam()};
    for (const auto & command : broadcast_cases()) {
        SCOPED_TRACE(command.name);
        clear_admin_logs(c);
        EXPECT_EQ(command.call(c.handle), yvo_e_ok);
        std::set<std::uint64_t> ids;
        for (std::size_t node = 0; node < c.nodes.size(); ++node) {
            const auto log = admin_log(c, node);
            ASSERT_EQ(log.size(), 1u) << "node " << node;
            EXPECT_TRUE(ids.insert(log[0].client_id).second);
            EXPECT_EQ(log[0].payload, command.payload);
        }
    }
}

TEST_P(cluster_commands, purge_stops_purges_and_restarts)
{
    connected_cluster c{GetParam()};
    const char content[] = "x";
    ASSERT_EQ(yvo_blob_put(c.handle, "gone", content, 1, 0), yvo_e_ok);
    clear_admin_logs(c);

    EXPECT_EQ(yvo_purge_all(c.handle, 5000), yvo_e_ok);
    std::set<std::uint64_t> ids;
    for (std::size_t node = 0; node < c.nodes.size(); ++node) {
        const auto log = admin_log(c, node);
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[0].payload, wire({0x19, 0x00, 0x00, 0x80}));
        EXPECT_EQ(log[1].payload, wire({0x14, 0x00, 0x00}));
        EXPECT_EQ(log[2].payload, wire({0x19, 0x00, 0x00, 0x04}));
        for (const auto & received : log)
            EXPECT_TRUE(ids.insert(received.client_id).second);
    }
    yvo_entry_type_t type = yvo_entry_blob;
    EXPECT_EQ(yvo_get_type(c.handle, "gone", &type), yvo_e_alias_not_found);
    EXPECT_EQ(type, yvo_entry_uninitialized);
}

INSTANTIATE_TEST_SUITE_P(nodes, cluster_commands, ::testing::Values(1, 3));

// A purge whose stop fails purges nothing, restarts all the same and
// returns the stop's failure.
TEST(cluster_commands, purge_without_a_stop)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "kept", "x", 1, 0), yvo_e_ok);
    clear_admin_logs(c);
    c.carried_fault(0, test_node::carried_fault::status, 1, client::map_error(yvo_e_internal_remote));
    EXPECT_EQ(yvo_purge_all(c.handle, 5000), yvo_e_internal_remote);
    for (std::size_t node = 0; node < 3; ++node) {
        const auto log = admin_log(c, node);
        for (const auto & received : log)
            EXPECT_NE(received.payload, wire({0x14, 0x00, 0x00}));
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().payload, wire({0x19, 0x00, 0x00, 0x04}));
    }
    yvo_entry_type_t type = yvo_entry_uninitialized;
    EXPECT_EQ(yvo_get_type(c.handle, "kept", &type), yvo_e_ok);
}

// A purge refused by one node: the others are purged, migration and
// replication restart everywhere, and the answer says that some purged
// (purge_outcomes_test.cpp words it).
TEST(cluster_commands, purge_refused_by_one_node)
{
    connected_cluster c{3};
    clear_admin_logs(c);
    c.nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes.at(1).failing_message = 0x14;
        f.nodes.at(1).failing_message_status = client::map_error(yvo_e_internal_remote);
    });
    EXPECT_EQ(yvo_purge_all(c.handle, 5000), yvo_e_partial_failure);
    for (std::size_t node = 0; node < 3; ++node) {
        const auto log = admin_log(c, node);
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[1].payload, wire({0x14, 0x00, 0x00}));
        EXPECT_EQ(log[2].payload, wire({0x19, 0x00, 0x00, 0x04}));
    }
}

// A statement's code and the rows it read (none when it failed).
std::pair<yvo_error_t, std::size_t> run_query(yvo_handle_t handle, const std::string & text)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t code = yvo_query(handle, text.c_str(), &result);
    const std::size_t rows = code == yvo_e_ok && result != nullptr ? result->row_count : 0;
    if (result != nullptr) yvo_release(handle, result);
    return {code, rows};
}

// A purge erases every entry of every node: a table with its rows, buckets,
// symbol table and tags, single entries and their tag links. No reader finds
// them after it, and the handle forgets the table's definition: one made
// again under the same name is read with its own columns at once. The
// nodes' users and the record of their backups are not entries and stay.
TEST(cluster_commands, purge_erases_tables_and_entries_everywhere)
{
    connected_cluster c{3};
    const auto h = static_cast<yvo_handle_t>(c.handle);
    ASSERT_EQ(
        run_query(h, "CREATE TABLE p ($timestamp TIMESTAMP, a INT64, s SYMBOL(psym)) SHARD_SIZE = 1h").first,
        yvo_e_ok);
    ASSERT_EQ(run_query(h, "INSERT INTO p ($timestamp, a, s) VALUES (2024-01-01T00:00:00, 1, 'x'), "
                           "(2024-01-01T05:00:00, 2, 'y'), (2024-01-02T00:00:00, 3, 'x')")
                  .first,
              yvo_e_ok);
    ASSERT_EQ(run_query(h, "SELECT a, s FROM p IN RANGE(2024-01-01, 2024-01-03)"),
              std::make_pair(yvo_e_ok, 3ul));
    ASSERT_EQ(yvo_attach_tag(h, "p", "ptag"), yvo_e_ok);
    ASSERT_EQ(yvo_blob_put(h, "e", "x", 1, 0), yvo_e_ok);
    ASSERT_EQ(yvo_int_put(h, "i", 5, 0), yvo_e_ok);
    ASSERT_EQ(yvo_attach_tag(h, "e", "etag"), yvo_e_ok);
    c.nodes.change_stores([](test_node::stores & data) {
        for (auto & node : data.admin)
            node.with_contents(
                [](test_node::admin_store::contents & store) { store.users["keeper"].uid = 200; });
    });
    const std::string first = "127.0.0.1:" + std::to_string(c.nodes.endpoint(0).port());
    yvo_direct_handle_t direct = yvo_direct_connect(h, first.c_str());
    ASSERT_NE(direct, nullptr);
    const yvo_backup_options_t backup{yvo_backup_full, 0};
    const auto backup_folder = yvo::test::make_temporary_folder("purge-backup");
    ASSERT_EQ(yvo_direct_node_backup(direct, backup_folder.c_str(), &backup), yvo_e_ok);
    std::uint64_t backed_up = 0;
    ASSERT_EQ(yvo_direct_node_get_backup_progress(direct, &backed_up), yvo_e_ok);
    ASSERT_GT(backed_up, 0u);
    const auto stored_entries = [&] {
        std::vector<std::string> names;
        c.nodes.change_stores([&](test_node::stores & data) {
            for (auto & node : data.entries)
                node.with_contents([&](test_node::entry_store::contents & store) {
                    for (const auto & [name, entry] : store.entries)
                        names.push_back(name);
                });
        });
        return names;
    };
    ASSERT_GT(stored_entries().size(), 5u);

    ASSERT_EQ(yvo_purge_all(h, 5000), yvo_e_ok);

    EXPECT_EQ(stored_entries(), std::vector<std::string>{});
    c.nodes.change_stores([&](test_node::stores & data) {
        EXPECT_TRUE(data.tables.names().empty());
        for (auto & node : data.pushes)
            EXPECT_EQ(node.held_rows(), 0u);
    });
    EXPECT_EQ(run_query(h, "SELECT a, s FROM p IN RANGE(2024-01-01, 2024-01-03)").first,
              yvo_e_alias_not_found);
    EXPECT_EQ(run_query(h, "SHOW TABLES"), std::make_pair(yvo_e_ok, 0ul));
    for (const char * tag : {"ptag", "etag"}) {
        const char ** aliases = nullptr;
        std::size_t count = 7;
        EXPECT_EQ(yvo_get_tagged(h, tag, &aliases, &count), yvo_e_ok) << tag;
        EXPECT_EQ(count, 0u) << tag;
        if (aliases != nullptr) yvo_release(h, aliases);
        // The tag is gone with its links: a count finds no tag to count.
        EXPECT_EQ(yvo_get_tagged_count(h, tag, &count), yvo_e_alias_not_found) << tag;
    }
    std::size_t count = 7;
    EXPECT_EQ(yvo_prefix_count(h, "e", &count), yvo_e_ok);
    EXPECT_EQ(count, 0u);
    yvo_entry_type_t type = yvo_entry_blob;
    EXPECT_EQ(yvo_get_type(h, "i", &type), yvo_e_alias_not_found);
    EXPECT_EQ(yvo_has_tag(h, "e", "etag"), yvo_e_alias_not_found);

    ASSERT_EQ(run_query(h, "CREATE TABLE p ($timestamp TIMESTAMP, b DOUBLE) SHARD_SIZE = 1d").first,
              yvo_e_ok);
    EXPECT_EQ(run_query(h, "INSERT INTO p ($timestamp, b) VALUES (2024-01-01T00:00:00, 1.5)").first,
              yvo_e_ok);
    EXPECT_EQ(run_query(h, "SELECT b FROM p IN RANGE(2024-01-01, 2024-01-03)"),
              std::make_pair(yvo_e_ok, 1ul));
    EXPECT_EQ(run_query(h, "SELECT a FROM p IN RANGE(2024-01-01, 2024-01-03)").first, yvo_e_column_not_found);

    std::uint64_t completed = 0;
    EXPECT_EQ(yvo_direct_node_get_backup_progress(direct, &completed), yvo_e_ok);
    EXPECT_EQ(completed, backed_up);
    yvo_direct_close(direct);
    std::filesystem::remove_all(backup_folder);
    c.nodes.change_stores([](test_node::stores & data) {
        for (auto & node : data.admin)
            node.with_contents([](test_node::admin_store::contents & store) {
                EXPECT_TRUE(store.users.contains("keeper"));
            });
    });
}

// With user properties on, every node's request carries them.
TEST(cluster_commands, carry_the_user_properties)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_option_enable_user_properties(c.handle), yvo_e_ok);
    EXPECT_EQ(yvo_cluster_sync_with_master(c.handle), yvo_e_ok);
    const auto sent = c.sent(0x2A);
    ASSERT_EQ(sent.size(), 3u);
    for (const auto & request : sent)
        EXPECT_EQ(request.carrier_type, 0x40u);
}

TEST(cluster_commands, refuse_bad_arguments)
{
    connected_cluster c{1};
    clear_admin_logs(c);
    EXPECT_EQ(yvo_purge_all(c.handle, 0), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_purge_all: timeout must be strictly positive");
    EXPECT_EQ(yvo_purge_cache(c.handle, -1), yvo_e_invalid_argument);
    EXPECT_EQ(yvo_wait_for_stabilization(c.handle, 0), yvo_e_invalid_argument);
    EXPECT_EQ(yvo_trim_all(c.handle, -1, 0), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_trim_all: pause must be positive");
    EXPECT_EQ(yvo_trim_all(c.handle, 0, 0), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_trim_all: timeout must be strictly positive");

    const yvo_compact_params_t bad_kind{static_cast<yvo_compact_option_t>(4), nullptr};
    EXPECT_EQ(yvo_cluster_compact(c.handle, &bad_kind), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_cluster_compact: options must be yvo_compact_full, "
                                           "yvo_compact_piecewise, yvo_compact_cf, or yvo_compact_prefix");
    const yvo_compact_params_t no_family{yvo_compact_cf, nullptr};
    EXPECT_EQ(yvo_cluster_compact(c.handle, &no_family), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_cluster_compact: Got NULL column_family");
    EXPECT_EQ(admin_log(c, 0).size(), 0u);

    // The piecewise compaction does not read the text.
    const yvo_compact_params_t piecewise{yvo_compact_piecewise, nullptr};
    EXPECT_EQ(yvo_cluster_compact(c.handle, &piecewise), yvo_e_ok);
    const yvo_compact_params_t prefix{yvo_compact_prefix, "ab"};
    EXPECT_EQ(yvo_cluster_compact(c.handle, &prefix), yvo_e_ok);
    const auto log = admin_log(c, 0);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].payload, wire({0x1C, 0x00, 0x01, 0x01, 0x00, 0x00}));
    EXPECT_EQ(log[1].payload, wire({0x1C, 0x00, 0x01, 0x03, 0x00, 0x02, 0x61, 0x62}));
}

TEST(cluster_commands, need_a_connected_handle)
{
    test_node::cluster nodes{{.nodes = 1}};
    open_handle never_connected;
    EXPECT_EQ(yvo_purge_cache(never_connected, 1000), yvo_e_not_connected);
    EXPECT_EQ(
        last_error(never_connected),
        std::make_pair(yvo_e_not_connected, std::string{"at yvo_purge_cache: The handle is not connected."}));
    EXPECT_EQ(yvo_option_cluster_tidy_memory(never_connected), yvo_e_not_connected);
    EXPECT_TRUE(nodes.requests().empty());
    EXPECT_EQ(yvo_purge_cache(nullptr, 1000), yvo_e_invalid_handle);
}

// The first failed node in id order decides, whatever failed later or
// first in time.
TEST(cluster_commands, first_failed_node_decides)
{
    connected_cluster c{3};
    c.nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes.at(1).failed_status = client::map_error(yvo_e_alias_already_exists);
        f.nodes.at(2).failed_status = client::map_error(yvo_e_alias_not_found);
    });
    EXPECT_EQ(yvo_cluster_sync_with_master(c.handle), yvo_e_alias_already_exists);
    for (std::size_t node = 0; node < 3; ++node)
        EXPECT_EQ(admin_log(c, node).size(), 1u);
}

TEST(cluster_commands, judge_each_answer)
{
    connected_cluster c{3};
    // A node that echoes another client id: another request's answer,
    // refused as it arrives.
    c.nodes.change_faults([](test_node::fault_switches & f) { f.nodes.at(2).wrong_client_id_times = 1; });
    EXPECT_EQ(yvo_cluster_abort_compact(c.handle), yvo_e_invalid_reply);
    // A node that sends content where a bare result is due.
    c.nodes.change_faults([](test_node::fault_switches & f) { f.nodes.at(0).extra_content = "?"; });
    EXPECT_EQ(yvo_cluster_abort_compact(c.handle), yvo_e_invalid_reply);
    c.nodes.change_faults([](test_node::fault_switches & f) { f.nodes.at(0).extra_content.clear(); });
    EXPECT_EQ(yvo_cluster_abort_compact(c.handle), yvo_e_ok);
}

TEST(cluster_commands, a_silent_node_runs_out_its_budget)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 1000), yvo_e_ok);
    c.nodes.change_faults([](test_node::fault_switches & f) { f.nodes.at(1).silent = true; });
    const yvo_error_t code = yvo_purge_cache(c.handle, 300);
    EXPECT_TRUE(client::is_failure(code)) << std::hex << code;
    EXPECT_EQ(client::error_origin(code), yvo_e_origin_connection) << std::hex << code;
    // The others were reached all the same.
    EXPECT_EQ(admin_log(c, 0).size(), 1u);
    EXPECT_EQ(admin_log(c, 2).size(), 1u);
}

void set_progress(connected_cluster & c, std::vector<std::uint64_t> values)
{
    c.nodes.change_stores([&](test_node::stores & data) {
        for (std::size_t node = 0; node < values.size(); ++node)
            data.admin.at(node).with_contents([&](test_node::admin_store::contents & store) {
                store.progress = {values[node], values[node] * 2, values[node] * 3};
            });
    });
}

TEST(progress, sums_every_node)
{
    connected_cluster c{3};
    set_progress(c, {5, 0, 7});
    std::uint64_t run = 99;
    EXPECT_EQ(yvo_trim_all_progress(c.handle, &run), yvo_e_ok);
    EXPECT_EQ(run, 12u);
    EXPECT_EQ(yvo_cluster_get_compact_progress(c.handle, &run), yvo_e_ok);
    EXPECT_EQ(run, 24u);
    EXPECT_EQ(yvo_cluster_get_sync_with_master_progress(c.handle, &run), yvo_e_ok);
    EXPECT_EQ(run, 36u);
    // One request per node, each under an id of its own.
    std::set<std::uint64_t> ids;
    for (std::size_t node = 0; node < 3; ++node) {
        const auto log = admin_log(c, node);
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[0].payload, wire({0x2C, 0x00, 0x01}));
        EXPECT_EQ(log[1].payload, wire({0x28, 0x00, 0x01}));
        EXPECT_EQ(log[2].payload, wire({0x2B, 0x00, 0x01}));
        EXPECT_TRUE(ids.insert(log[0].client_id).second);
    }
    EXPECT_EQ(yvo_trim_all_progress(c.handle, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_trim_all_progress: Got NULL run output parameter");
}

// Three nodes at 2^63: the sum does not fit in 64 bits and fails, where it
// used to wrap to 2^63. What was added before the overflow stays in `run`.
TEST(progress, a_sum_past_two_to_the_64_fails_with_an_overflow)
{
    connected_cluster c{3};
    const std::uint64_t half = std::uint64_t{1} << 63;
    c.nodes.change_stores([&](test_node::stores & data) {
        for (std::size_t node = 0; node < 3; ++node)
            data.admin.at(node).with_contents([&](test_node::admin_store::contents & store) {
                store.progress = {half, half, half};
            });
    });
    using progress_function = yvo_error_t (*)(yvo_handle_t, std::uint64_t *);
    for (const progress_function progress :
         {progress_function{&yvo_trim_all_progress}, progress_function{&yvo_cluster_get_compact_progress},
          progress_function{&yvo_cluster_get_sync_with_master_progress}}) {
        std::uint64_t run = 0;
        EXPECT_EQ(progress(c.handle, &run), yvo_e_overflow);
        EXPECT_EQ(run, half);
    }
}

TEST(progress, one_node)
{
    connected_cluster c{1};
    set_progress(c, {41});
    std::uint64_t run = 0;
    EXPECT_EQ(yvo_trim_all_progress(c.handle, &run), yvo_e_ok);
    EXPECT_EQ(run, 41u);
}

TEST(progress, a_failed_node_keeps_the_others_sum)
{
    connected_cluster c{3};
    set_progress(c, {5, 100, 7});
    c.nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes.at(1).failed_status = client::map_error(yvo_e_alias_not_found);
    });
    std::uint64_t run = 0;
    EXPECT_EQ(yvo_trim_all_progress(c.handle, &run), yvo_e_alias_not_found);
    EXPECT_EQ(run, 12u);
}

// The flat interface takes whole seconds of at least one as the handle's
// timeout, so the smallest budget a node gets here is 1000 ms.
TEST(progress, a_silent_node_runs_out_its_budget)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 1000), yvo_e_ok);
    set_progress(c, {5, 100, 7});
    c.nodes.change_faults([](test_node::fault_switches & f) { f.nodes.at(1).silent = true; });
    std::uint64_t run = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(yvo_trim_all_progress(c.handle, &run), yvo_e_timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds{1000});
    EXPECT_EQ(run, 12u);
}

TEST(stabilization, waits_until_the_ring_is_stable)
{
    connected_cluster c{3};
    EXPECT_EQ(yvo_wait_for_stabilization(c.handle, 60000), yvo_e_ok);

    // Unstable for the whole wait: the last attempt's answer.
    c.nodes.set_unstable(true);
    EXPECT_EQ(yvo_wait_for_stabilization(c.handle, 1000), yvo_e_unstable_cluster);

    // Stable again in the middle of the wait.
    std::thread settle{[&c] {
        std::this_thread::sleep_for(std::chrono::milliseconds{300});
        c.nodes.set_unstable(false);
    }};
    EXPECT_EQ(yvo_wait_for_stabilization(c.handle, 60000), yvo_e_ok);
    settle.join();
    std::uint64_t run = 1;
    EXPECT_EQ(yvo_trim_all_progress(c.handle, &run), yvo_e_ok);
    EXPECT_EQ(run, 0u);
}

} // namespace YVO_FILE_ID
