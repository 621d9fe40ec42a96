// The node counts the earlier bare results it plays back (previous_reply,
// recorded_reply) in answer to a request that carries requests: on a plain
// link the client takes one for the node's own refusal, so a checker must
// know which answers say nothing sure. A carrier reply played back, which
// the client refuses by its request id, is not counted.

#include "api/connected_cluster.hpp"
#include "serialization/protocol/direct_messages.hpp"

#include <yvo/direct.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace YVO_FILE_ID {

using namespace yvo;
using api::test_support::connected_cluster;

constexpr std::uint16_t int_put_number = protocol::direct::int_put::number;

TEST(replayed_bare_result, a_bare_result_played_back_to_a_carrier_request_is_counted)
{
    for (const auto replay : {test_node::fault::previous_reply, test_node::fault::recorded_reply}) {
        SCOPED_TRACE(replay == test_node::fault::previous_reply ? "the previous reply" : "a recorded reply");
        connected_cluster c{1};
        const yvo_direct_handle_t direct =
            yvo_direct_connect(c.handle, ("127.0.0.1:" + std::to_string(c.nodes.endpoint(0).port())).c_str());
        ASSERT_NE(direct, nullptr);
        // A carrier reply played back: refused by its id, not counted.
        EXPECT_EQ(yvo_direct_int_put(direct, "a", 1, 0), yvo_e_ok);
        c.nodes.change_faults([&](test_node::fault_switches & f) {
            f.nodes.at(0).reply = {.kind = replay, .times = 1, .message = int_put_number};
        });
        EXPECT_NE(yvo_direct_int_put(direct, "b", 1, 0), yvo_e_ok);
        EXPECT_EQ(c.nodes.bare_results_played_back(), 0u);

        // A bare result kept, then played back in place of a carrier reply.
        c.nodes.change_faults([&](test_node::fault_switches & f) {
            f.nodes.at(0).carried = {test_node::carried_fault::bare_result,
                                     1,
                                     {EINTR, boost::system::generic_category()},
                                     int_put_number};
        });
        EXPECT_NE(yvo_direct_int_put(direct, "c", 1, 0), yvo_e_ok);
        EXPECT_EQ(c.nodes.bare_results_played_back(), 0u);
        c.nodes.change_faults([&](test_node::fault_switches & f) {
            f.nodes.at(0).carried = {};
            f.nodes.at(0).reply = {.kind = replay, .times = 1, .message = int_put_number};
        });
        EXPECT_NE(yvo_direct_int_put(direct, "d", 1, 0), yvo_e_ok);
        EXPECT_EQ(c.nodes.bare_results_played_back(), 1u);
        // Each node applied what it was sent, whatever it answered.
        c.nodes.entries(0).with_contents([](auto & store) {
            for (const char * alias : {"a", "b", "c", "d"})
                EXPECT_TRUE(store.entries.contains(alias)) << alias;
        });
        yvo_direct_close(direct);
    }
}

} // namespace YVO_FILE_ID
