// A node notes whether its migration and replication are stopped: the last
// range update it carried out decides, so that a test sees a node that a
// purge left stopped. A range update the node refused changes nothing.

#include "errors/map_error.hpp"

#include "api/connected_cluster.hpp"

#include <yvo/admin.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::connected_cluster;

constexpr std::uint16_t range_updater_message = 25;

// The range updates node `node` logged, as their stop member: true for a
// stop (its byte 0x80), false for a restart (0x04).
std::vector<bool> range_updates(connected_cluster & c, std::size_t node)
{
    std::vector<bool> updates;
    c.nodes.change_stores([&](test_node::stores & data) {
        for (const auto & received : data.admin.at(node).log())
            if (received.message == range_updater_message)
                updates.push_back(static_cast<unsigned char>(received.payload.back()) == 0x80);
    });
    return updates;
}

TEST(migration_switch, the_last_range_update_carried_out_decides)
{
    struct switch_case
    {
        const char * name;
        std::function<void(test_node::node_faults &)> faults;
        // Whether node 1 is left stopped.
        bool stopped;
    };
    const switch_case cases[] = {
        {"a purge stops, then restarts", [](test_node::node_faults &) {}, false},
        {"the restart is refused",
         [](test_node::node_faults & f) {
             f.carried = {test_node::carried_fault::status, 1, client::map_error(yvo_e_internal_remote),
                          range_updater_message, 1};
         },
         true},
        {"every range update is refused",
         [](test_node::node_faults & f) {
             f.failing_message = range_updater_message;
             f.failing_message_status = client::map_error(yvo_e_internal_remote);
         },
         false},
    };
    for (const auto & test : cases) {
        SCOPED_TRACE(test.name);
        connected_cluster c{3};
        EXPECT_EQ(c.migration_stopped(), (std::vector<bool>{false, false, false}));
        c.nodes.change_faults([&](test_node::fault_switches & f) { test.faults(f.nodes.at(1)); });
        (void)yvo_purge_all(c.handle, 5'000);
        c.nodes.change_faults([](test_node::fault_switches & f) { f.nodes.at(1) = {}; });
        EXPECT_EQ(c.migration_stopped(), (std::vector<bool>{false, test.stopped, false}));
        // Each node was sent the stop and the restart, in this order (node
        // 1 answers a refusal of its faults before it logs the request).
        for (const std::size_t node : {0, 2})
            EXPECT_EQ(range_updates(c, node), (std::vector<bool>{true, false})) << "node " << node;
    }
}

} // namespace YVO_FILE_ID
