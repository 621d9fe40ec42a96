// A DELETE that a change of the table's time to live met is sent again to
// every node, so that rows the change moved meet it too. A node that carried
// out the first sending removed its rows, whatever it answers the next one:
// the answer must never say that it kept them.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "move_markers.hpp"
#include "query_table.hpp"
#include "ttl_tables.hpp"

#include "errors/map_error.hpp"
#include "node/test_node.hpp"
#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace node = yvo::test_node;

constexpr std::uint64_t month_ms = std::uint64_t{30} * 86'400 * 1000;

// The node takes the first sending late, while another handle changes the
// time to live: the DELETE reads that a change met it and sends it again,
// which the node then refuses.
TEST(ttl_delete_rounds, a_node_that_removed_the_rows_before_refusing_them_sent_again_is_told_as_removed)
{
    const auto delete_number = yvo::protocol::ts::delete_range::number;
    connected_cluster c{1};
    make_ttl_day_table(c.handle, "moved", 0);
    open_handle other;
    c.connect_another(other, 30'000);
    c.nodes.change_faults([&](node::fault_switches & f) {
        f.nodes.at(0).reply = {node::fault::late_request, 1, std::chrono::milliseconds{1'500}, delete_number};
        // Every sending after the first.
        f.nodes.at(0).carried = {node::carried_fault::status, 1'000,
                                 yvo::client::map_error(yvo_e_internal_remote), delete_number, 1};
    });
    const auto sendings = [&] { return c.sent(delete_number).size(); };
    query_table deleted;
    std::thread deleting{
        [&] { deleted = run_query(other, "DELETE FROM moved IN RANGE(2024-06-01T02:00:00, +3h)"); }};
    // A hang bound: the node logs the request as it comes, then holds it.
    for (int k = 0; k < 6'000 && sendings() == 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    const yvo_error_t changed = yvo_ts_set_ttl(c.handle, "moved", month_ms);
    const bool changed_first = sendings() == 1;
    deleting.join();
    c.heal();

    EXPECT_EQ(changed, yvo_e_ok) << last_error(c.handle).second;
    // The change ended while the node held the first sending.
    EXPECT_TRUE(changed_first);
    EXPECT_GE(sendings(), 2U);
    // The rows of the range are gone: the answer says the node removed them.
    EXPECT_EQ(selected_rows(c.handle, "moved").size(), 18U);
    EXPECT_EQ(deleted.code, yvo_e_partial_failure) << deleted.message;
    EXPECT_NE(deleted.message.find("deleted its rows"), std::string::npos) << deleted.message;
    EXPECT_NE(deleted.message.find("carried the removal out, then did not take it sent again"),
              std::string::npos)
        << deleted.message;
}

// A handle's DELETE after one that read the table's moves with none
// unfinished starts from that reading: it reads the moves once, after every
// node answered. Another client's change of the time to live in between
// still meets the next DELETE (the generation it reads after is not the one
// it started from): it is sent again at once, and nothing is deleted twice.
TEST(ttl_delete_rounds, a_delete_after_a_reading_of_settled_moves_reads_them_once_and_still_meets_a_change)
{
    const auto delete_number = yvo::protocol::ts::delete_range::number;
    const auto get_number = yvo::protocol::common::get::number;
    connected_cluster c{3};
    make_ttl_day_table(c.handle, "moved", 0);
    open_handle other;
    c.connect_another(other, 30'000);
    // The requests of `number` the statement sent, and its answer.
    struct sent
    {
        query_table answer;
        std::size_t gets = 0;
        std::size_t deletes = 0;
    };
    const auto run = [&](const std::string & statement) {
        const std::size_t gets = c.arrived(get_number);
        const std::size_t deletes = c.arrived(delete_number);
        sent out{run_query(other, statement)};
        out.gets = c.arrived(get_number) - gets;
        out.deletes = c.arrived(delete_number) - deletes;
        return out;
    };
    // Each hour holds two of the table's 24 rows.
    const auto first = run("DELETE FROM moved IN RANGE(2024-06-01T00:00:00, +1h)");
    ASSERT_EQ(first.answer.code, yvo_e_ok) << first.answer.message;
    const auto second = run("DELETE FROM moved IN RANGE(2024-06-01T01:00:00, +1h)");
    ASSERT_EQ(second.answer.code, yvo_e_ok) << second.answer.message;
    // The generation alone, after the requests: while it is the one read
    // with no move unfinished, no move moved a row since, whatever the
    // marker holds. The first DELETE read both before its requests and
    // after them.
    EXPECT_EQ(second.gets, 1U);
    EXPECT_EQ(first.gets, 4U);
    EXPECT_EQ(second.deletes, first.deletes);
    EXPECT_EQ(selected_rows(c.handle, "moved").size(), 20U);

    ASSERT_EQ(yvo_ts_set_ttl(c.handle, "moved", month_ms), yvo_e_ok) << last_error(c.handle).second;
    const auto met = run("DELETE FROM moved IN RANGE(2024-06-01T02:00:00, +1h)");
    EXPECT_EQ(met.answer.code, yvo_e_ok) << met.answer.message;
    // Sent to every node twice, the generation read after each sending and
    // the marker once the generation had moved on.
    EXPECT_EQ(met.deletes, 2 * second.deletes);
    EXPECT_EQ(met.gets, 3U);
    const auto after = run("DELETE FROM moved IN RANGE(2024-06-01T03:00:00, +1h)");
    EXPECT_EQ(after.answer.code, yvo_e_ok) << after.answer.message;
    EXPECT_EQ(after.deletes, second.deletes);
    EXPECT_EQ(after.gets, second.gets);
    // The rows of 04:00 and after are left.
    const auto left = selected_rows(c.handle, "moved");
    EXPECT_EQ(left.size(), 16U);
    for (const auto & row : left)
        EXPECT_GE(std::stoll(row.front()), ttl_first_second + 4 * 3'600) << row.front();
}

// What a DELETE beside another client's move under way (a marker it keeps,
// as the DELETE sees it) answered when the nodes of `stopping` stopped
// taking connections during one of its pauses, and the rows left after.
struct delete_beside_a_stop
{
    query_table answer;
    std::size_t sendings = 0;
    std::vector<std::vector<std::string>> left;
};

// The move sends the DELETE again after each sending, with a growing pause;
// the nodes stop in the pause after the fifth sending, to every node, and
// its reading of the moves (400 ms; a hang bound: twenty s), once the
// sendings before were carried out.
delete_beside_a_stop delete_beside_a_stop_of(std::size_t nodes, std::initializer_list<std::size_t> stopping)
{
    const auto delete_number = yvo::protocol::ts::delete_range::number;
    const auto get_number = yvo::protocol::common::get::number;
    connected_cluster c{nodes};
    make_ttl_day_table(c.handle, "moved", 0);
    const auto until = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           (std::chrono::system_clock::now() + std::chrono::hours{24}).time_since_epoch())
                           .count();
    plant_move_marker(c, "moved", 0x40, until);
    open_handle other;
    c.connect_another(other, 20'000);
    delete_beside_a_stop out;
    std::thread deleting{
        [&] { out.answer = run_query(other, "DELETE FROM moved IN RANGE(2024-06-01T02:00:00, +1h)"); }};
    bool stopped = false;
    for (int k = 0; k < 2'000 && !stopped; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
        if (c.arrived(delete_number) < 5 * nodes) continue;
        const std::size_t gets = c.arrived(get_number);
        for (int j = 0; j < 2'000 && c.arrived(get_number) == gets; ++j)
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        // Its answer reaches the client well within this; the pause goes on.
        std::this_thread::sleep_for(std::chrono::milliseconds{150});
        for (const std::size_t at : stopping)
            c.nodes.set_refusing(at, true);
        stopped = true;
    }
    deleting.join();
    EXPECT_TRUE(stopped);
    out.sendings = c.arrived(delete_number);
    c.heal();
    // The move's marker goes, so that the rows read without waiting for it.
    remove_move_marker(c, "moved");
    out.left = selected_rows(c.handle, "moved");
    return out;
}

// The node stops taking connections during one pause. The next sending
// fails, yet the rows are gone: the answer says so, never that nothing was
// deleted.
TEST(ttl_delete_rounds, a_removal_that_cannot_be_sent_again_tells_the_sendings_carried_out)
{
    const auto deleted = delete_beside_a_stop_of(1, {0});
    EXPECT_EQ(deleted.answer.code, yvo_e_partial_failure) << deleted.answer.message;
    EXPECT_NE(deleted.answer.message.find("carried the removal out"), std::string::npos)
        << deleted.answer.message;
    EXPECT_EQ(deleted.left.size(), 22U) << deleted.sendings << " sendings";
}

// The same on three nodes that all stop in the pause: the reading of the
// moves before the next sending fails, which empties the handle's ring, and
// the next sending's preparation cannot walk the ring again. Found by the
// clients road (1 node, seed 6102027, round 222): 0xD300000E "Could not
// prepare message to delete from table 'c222'." with the range's rows gone,
// as here on main. (A single node that stops is found again without a walk,
// and a node of three that stops is walked around: the sending then meets
// the stopped node, as in the test above.)
TEST(ttl_delete_rounds, a_removal_whose_next_sending_cannot_be_prepared_tells_the_sendings_carried_out)
{
    const auto deleted = delete_beside_a_stop_of(3, {0, 1, 2});
    const auto & message = deleted.answer.message;
    std::printf("DELETE whose nodes stopped between two sendings: 0x%08X \"%s\" after %zu requests\n",
                deleted.answer.code, message.c_str(), deleted.sendings);
    EXPECT_EQ(deleted.answer.code, yvo_e_partial_failure) << message;
    EXPECT_NE(message.find("deleted its rows"), std::string::npos) << message;
    EXPECT_NE(message.find("carried the removal out"), std::string::npos) << message;
    EXPECT_EQ(message.find("Could not"), std::string::npos) << message;
    // The rows of the range are gone, the others kept.
    EXPECT_EQ(deleted.left.size(), 22U) << deleted.sendings << " requests";
    for (const auto & row : deleted.left) {
        const auto second = std::stoll(row.front());
        EXPECT_TRUE(second < ttl_first_second + 2 * 3'600 || second >= ttl_first_second + 3 * 3'600)
            << row.front();
    }
}

} // namespace YVO_FILE_ID
