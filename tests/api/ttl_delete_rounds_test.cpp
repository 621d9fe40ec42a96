// A DELETE that a change of the table's time to live met is sent again to
// every node, so that rows the change moved meet it too. A node that carried
// out the first sending removed its rows, whatever it answers the next one:
// the answer must never say that it kept them.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"
#include "ttl_tables.hpp"

#include "errors/map_error.hpp"
#include "node/test_node.hpp"
#include "serialization/protocol/common/removal_messages.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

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

} // namespace YVO_FILE_ID
