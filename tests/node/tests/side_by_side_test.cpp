// Each node answers on threads of its own, as the nodes of a cluster run
// apart, and each connection of a node on its own: while one answer waits
// (here for a store that the test holds), another node still answers, and
// commits there, and so does the same node on another connection, as a
// cluster's nodes serve writes beside reads.

#include "api/connected_cluster.hpp"
#include "network/client.hpp"
#include "network/multiplexer.hpp"
#include "serialization/protocol/ts/batch_push.hpp"
#include "serialization/protocol/ts/get_columns.hpp"
#include "util/sys/thread_affinity.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using api::test_support::connected_cluster;
using api::test_support::open_handle;

// The schema requests node `node` logged so far.
std::size_t schema_requests(const connected_cluster & c, std::size_t node)
{
    std::size_t count = 0;
    for (const auto & entry : c.sent(protocol::ts::get_columns::number))
        count += entry.node == node ? 1 : 0;
    return count;
}

// While the test holds the table store, node 0's answer to a schema request
// of a handle waits for it; node `pinged` answers a ping on a connection of
// its own meanwhile. The ping's error, or none.
boost::system::error_code ping_beside_a_waiting_answer(connected_cluster & c, std::size_t pinged)
{
    // A table whose schema node 0 serves.
    std::string name;
    for (int i = 0; name.empty() || c.owner_of(name) != 0; ++i)
        name = "t" + std::to_string(i);
    const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                            {"x", yvo_ts_column_int64}};
    EXPECT_EQ(yvo_ts_create(c.handle, name.c_str(), 86'400'000, columns, 2), yvo_e_ok);
    const auto arc = c.nodes.arc_of(pinged);

    network::multiplexer loop{"side", static_cast<sys::thread_category>(3), 1};
    EXPECT_FALSE(loop.run());
    network::client::client_settings settings;
    // Far past what a free node takes to answer a ping, under the sanitizers
    // on two busy cores too.
    settings.timeout = std::chrono::seconds{50};
    network::client::client to_node{loop.context(), c.nodes.endpoint(pinged), settings, "side"};
    if (auto error = to_node.connect()) return error;

    open_handle reader;
    EXPECT_EQ(yvo_connect(reader, c.nodes.uri().c_str()), yvo_e_ok);
    const std::size_t asked = schema_requests(c, 0);
    boost::system::error_code answered;
    chord::chord_message reply;
    std::thread waiting;
    // While the test holds the table store, node 0's answer to the reader's
    // schema request waits for it.
    c.nodes.tables().with_acl(name, [&](auth::acl &) {
        waiting = std::thread{[&] {
            yvo_ts_column_info_ex_t * found = nullptr;
            std::uint64_t count = 0;
            EXPECT_EQ(yvo_ts_list_columns_ex(reader, name.c_str(), &found, &count), yvo_e_ok);
            yvo_release(reader, found);
        }};
        while (schema_requests(c, 0) == asked)
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        // Node 0 has logged the request and goes on to answer it.
        std::this_thread::sleep_for(std::chrono::milliseconds{100});
        answered = to_node
                       .send_and_receive_request(chord::chord_message{chord::chord_request_ping{}}, reply,
                                                 network::client::auto_detect_encryption::on)
                       .error;
    });
    waiting.join();
    loop.stop();
    if (!answered) {
        EXPECT_EQ(std::get<chord::arc>(reply), arc);
    }
    return answered;
}

TEST(side_by_side, a_node_answers_while_another_node_waits_in_an_answer)
{
    connected_cluster c{2};
    const auto error = ping_beside_a_waiting_answer(c, 1);
    EXPECT_FALSE(error) << error.message();
}

// A connection's answer that waits keeps the node's other connections
// answered: a node does not answer one request at a time.
TEST(side_by_side, a_node_answers_a_connection_while_another_connection_waits_in_an_answer)
{
    connected_cluster c{1};
    const auto error = ping_beside_a_waiting_answer(c, 0);
    EXPECT_FALSE(error) << error.message();
}

// One row into `table` at 2024-01-01, in one transaction.
yvo_error_t push_a_row(yvo_handle_t handle, const std::string & table)
{
    const yvo_timespec_t time{1'704'067'200, 0};
    const std::int64_t value = 1;
    const yvo_exp_batch_push_column_t data[] = {{"x", yvo_ts_column_int64, &value}};
    yvo_exp_batch_push_table_t pushed{};
    pushed.name = table.c_str();
    pushed.data = {1, 1, &time, data};
    return yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &pushed, nullptr, 1);
}

// A table, made and pushed into, whose schema and row node `node` keeps.
std::string table_kept_by(connected_cluster & c, std::size_t node)
{
    const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                            {"x", yvo_ts_column_int64}};
    for (int i = 0; i < 64; ++i) {
        const std::string name = "n" + std::to_string(node) + "t" + std::to_string(i);
        if (c.owner_of(name) != node) continue;
        EXPECT_EQ(yvo_ts_create(c.handle, name.c_str(), 86'400'000, columns, 2), yvo_e_ok);
        EXPECT_EQ(push_a_row(c.handle, name), yvo_e_ok);
        if (!c.nodes.pushes(node).shards(name).empty()) return name;
    }
    ADD_FAILURE() << "no table whose schema and row node " << node << " keeps";
    return {};
}

TEST(side_by_side, a_transaction_commits_on_a_node_while_another_node_waits_in_an_answer)
{
    connected_cluster c{2};
    // A push's transaction takes its stamp from the node that owns the zero
    // id: the other node is the one held.
    std::size_t free_node = 0;
    c.nodes.change_stores(
        [&](test_node::stores & data) { free_node = data.shared_ring.owner_of(yvo::id{}); });
    const std::size_t held_node = 1 - free_node;
    const std::string waiting_table = table_kept_by(c, held_node);
    const std::string committed_table = table_kept_by(c, free_node);
    ASSERT_FALSE(waiting_table.empty() || committed_table.empty());
    open_handle waiting_writer;
    ASSERT_EQ(yvo_connect(waiting_writer, c.nodes.uri().c_str()), yvo_e_ok);
    open_handle writer;
    ASSERT_EQ(yvo_connect(writer, c.nodes.uri().c_str()), yvo_e_ok);
    // Both handles know the tables' schemas before node 0 is held.
    ASSERT_EQ(push_a_row(waiting_writer, waiting_table), yvo_e_ok);
    ASSERT_EQ(push_a_row(writer, committed_table), yvo_e_ok);
    const auto pushes_to_held_node = [&] {
        std::size_t count = 0;
        for (const auto & entry : c.sent(protocol::ts::batch_push::number))
            count += entry.node == held_node ? 1 : 0;
        return count;
    };
    const std::size_t asked = pushes_to_held_node();
    std::future<yvo_error_t> waiting;
    std::future<yvo_error_t> other;
    std::future_status committed = std::future_status::timeout;
    // While the test holds one node's entries, its answer to a transactional
    // push waits for them; the other node still takes another transaction
    // whole.
    c.nodes.entries(held_node).with_contents([&](test_node::entry_store::contents &) {
        waiting = std::async(std::launch::async, [&] { return push_a_row(waiting_writer, waiting_table); });
        while (pushes_to_held_node() == asked)
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        other = std::async(std::launch::async, [&] { return push_a_row(writer, committed_table); });
        // Far past what a free node takes to commit a row, under the
        // sanitizers on two busy cores too.
        committed = other.wait_for(std::chrono::seconds{50});
    });
    EXPECT_EQ(committed, std::future_status::ready) << "the commit waited for another node's answer";
    EXPECT_EQ(other.get(), yvo_e_ok);
    EXPECT_EQ(waiting.get(), yvo_e_ok);
    EXPECT_EQ(c.nodes.pushes(free_node).rows(committed_table).size(), 3U);
    EXPECT_EQ(c.nodes.pushes(held_node).rows(waiting_table).size(), 3U);
}

// A read of a node's rows holds only the rows it reads (here the test's
// read, standing for a table read whole), so that a push into another table
// of the same node goes on meanwhile, as on a cluster's node; and so does a
// push into the table read (reads_beside_changes_test.cpp).
TEST(side_by_side, a_push_into_a_table_goes_on_while_another_table_of_its_node_is_read)
{
    connected_cluster c{1};
    const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                            {"x", yvo_ts_column_int64}};
    for (const char * name : {"read_whole", "pushed"}) {
        ASSERT_EQ(yvo_ts_create(c.handle, name, 86'400'000, columns, 2), yvo_e_ok);
        ASSERT_EQ(push_a_row(c.handle, name), yvo_e_ok);
    }
    std::promise<void> reading;
    std::promise<void> released;
    std::thread reader{[&] {
        c.nodes.pushes(0).read("read_whole", [&](std::span<const test_node::stored_shard * const>) {
            reading.set_value();
            released.get_future().wait();
        });
    }};
    reading.get_future().wait();
    auto pushed = std::async(std::launch::async, [&] { return push_a_row(c.handle, "pushed"); });
    // Far past what a free node takes to commit a row, under the sanitizers
    // on two busy cores too.
    const auto status = pushed.wait_for(std::chrono::seconds{50});
    released.set_value();
    reader.join();
    EXPECT_EQ(status, std::future_status::ready) << "the push waited for a read of another table";
    EXPECT_EQ(pushed.get(), yvo_e_ok);
    EXPECT_EQ(c.nodes.pushes(0).rows("pushed").size(), 2U);
}

} // namespace YVO_FILE_ID
