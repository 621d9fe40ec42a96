// A request held on its way by the reply fault `late_request` is carried out
// after its delay even when the client gave up on it meanwhile, as a
// cluster's node carries out a request that was slow to reach it. Lifting
// the fault returns only once such a request is carried out, as it does for
// a frozen node's held requests: what a test or the fault soak reads after
// lifting its faults is what the cluster will hold, not a state that a
// request still on its way changes later (a purge the client gave up on
// erased the entries made after the next one).

#include "api/connected_cluster.hpp"

#include <yvo/admin.h>
#include <yvo/blob.h>
#include <yvo/entry_info.h>

#include <gtest/gtest.h>

#include <chrono>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::connected_cluster;

constexpr std::uint16_t purge_message = 20;

bool stored(connected_cluster & c, const char * alias)
{
    bool found = false;
    c.nodes.change_stores([&](test_node::stores & data) {
        data.entries.at(0).with_contents(
            [&](test_node::entry_store::contents & store) { found = store.entries.contains(alias); });
    });
    return found;
}

// A purge whose request to the only node is held on its way long past the
// client's budget: the client gives up on it before the node takes it.
void purge_held_on_its_way(connected_cluster & c)
{
    ASSERT_EQ(yvo_blob_put(c.handle, "kept", "x", 1, 0), yvo_e_ok);
    c.nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes.at(0).reply = {test_node::fault::late_request, 1, std::chrono::milliseconds{1'500},
                               purge_message};
    });
    EXPECT_NE(yvo_purge_all(c.handle, 200), yvo_e_ok);
}

TEST(late_request, lifting_the_fault_returns_once_the_request_on_its_way_is_carried_out)
{
    connected_cluster c{1};
    purge_held_on_its_way(c);
    EXPECT_TRUE(stored(c, "kept")) << "the purge is still on its way";

    c.nodes.change_faults([](test_node::fault_switches & f) { f.nodes.at(0).reply = {}; });
    EXPECT_FALSE(stored(c, "kept")) << "lifting the fault returned before the late purge was carried out";
    yvo_entry_type_t type = yvo_entry_blob;
    EXPECT_EQ(yvo_get_type(c.handle, "kept", &type), yvo_e_alias_not_found);
}

// A change that keeps the late fault in force does not wait: a test may set
// other switches while a request is held on its way.
TEST(late_request, a_change_that_keeps_the_fault_does_not_wait_for_the_request)
{
    connected_cluster c{1};
    purge_held_on_its_way(c);
    c.nodes.change_faults([](test_node::fault_switches & f) { f.nodes.at(0).extra_content = "y"; });
    EXPECT_TRUE(stored(c, "kept"));
    c.nodes.change_faults([](test_node::fault_switches & f) { f.nodes.at(0) = {}; });
    EXPECT_FALSE(stored(c, "kept"));
}

} // namespace YVO_FILE_ID
