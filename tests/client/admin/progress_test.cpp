// Progress sums over the test cluster, at the client level: the budget of a
// node that never answers.

#include "client/admin/maintenance.hpp"
#include "client/admin/progress.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"

#include <gtest/gtest.h>

namespace YVO_FILE_ID {

using namespace yvo;

void set_trim_progress(test_node::cluster & nodes, std::size_t node, std::uint64_t value)
{
    nodes.change_stores([&](test_node::stores & data) {
        data.admin.at(node).with_contents(
            [&](test_node::admin_store::contents & store) { store.progress.trim = value; });
    });
}

TEST(progress_budget, a_silent_node_times_out)
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes, 300};
    set_trim_progress(nodes, 0, 5);
    set_trim_progress(nodes, 2, 7);
    nodes.change_faults([](test_node::fault_switches & f) { f.nodes.at(1).silent = true; });
    std::uint64_t run = 0;
    EXPECT_EQ(client::trim_all_progress(*handle, run), yvo_e_timeout);
    EXPECT_EQ(run, 12u);
}

TEST(progress_budget, a_silent_node_times_out_a_command)
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes, 300};
    nodes.change_faults([](test_node::fault_switches & f) { f.nodes.at(2).silent = true; });
    EXPECT_EQ(client::compact_abort(*handle), yvo_e_timeout);
}

} // namespace YVO_FILE_ID
