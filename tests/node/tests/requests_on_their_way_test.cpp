// A request a node holds on its way (the late_request fault) is carried out
// once its wait ends, also after its call gave up on it and the fault was
// lifted, as a delayed request reaches a cluster's node. A caller that reads
// the state back once the faults end must wait for it, or it reads a state
// the request changes after: the fault soak read a table absent, settled
// its model so, and met the table made a round later by its creation's
// second sending, held 1.5 s on its way.

#include "api/connected_cluster.hpp"
#include "node/test_node.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <chrono>

namespace YVO_FILE_ID {

using yvo::api::test_support::connected_cluster;
namespace node = yvo::test_node;
using std::chrono::milliseconds;

constexpr milliseconds held{2'500};

bool stored(connected_cluster & c, const char * alias)
{
    bool found = false;
    c.nodes.entries(0).with_contents(
        [&](node::entry_store::contents & store) { found = store.entries.contains(alias); });
    return found;
}

TEST(requests_on_their_way, a_request_held_past_its_answer_lands_before_the_wait_returns)
{
    connected_cluster c{1};
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
    EXPECT_TRUE(c.nodes.wait_for_requests_on_their_way(milliseconds{0})) << "none held yet";
    c.nodes.change_faults([](node::fault_switches & f) {
        f.nodes.at(0).reply = {node::fault::late_request, 1, held};
    });
    const auto sent = std::chrono::steady_clock::now();
    const yvo_error_t code = yvo_int_put(c.handle, "late", 7, 0);
    c.nodes.change_faults([](node::fault_switches & f) { f.nodes.at(0).reply = {}; });
    const bool landed_before_lifting = stored(c, "late");
    const bool within_the_hold = std::chrono::steady_clock::now() - sent < held;

    EXPECT_NE(code, yvo_e_ok) << "the call's answer did not come within its time-out";
    // Lifting the fault does not end the wait of a request on its way.
    if (within_the_hold) {
        EXPECT_FALSE(landed_before_lifting);
    }
    EXPECT_TRUE(c.nodes.wait_for_requests_on_their_way(std::chrono::seconds{10}));
    EXPECT_TRUE(stored(c, "late")) << "the held request is carried out once its wait ends";
    std::int64_t value = 0;
    EXPECT_EQ(yvo_int_get(c.handle, "late", &value), yvo_e_ok);
    EXPECT_EQ(value, 7);
}

} // namespace YVO_FILE_ID
