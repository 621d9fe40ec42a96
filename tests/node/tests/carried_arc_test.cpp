// A node that believes another one owns a request's target answers, as a
// node of a cluster would, with an arc that does not give it the target: its
// own, its range stopping short of the target, as if a node of that id had
// joined just before it. It does not carry the request out. An arc that gave
// the node its target would answer no request about that target: the client
// refuses it.

#include "client/requests/carrier_request.hpp"
#include "client/ring/ring_map.hpp"
#include "node/answers/dispatch.hpp"
#include "node/test_node.hpp"
#include "serialization/protocol/entry_messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;

TEST(carried_arc, a_node_that_thinks_another_owns_the_target_answers_an_arc_short_of_it)
{
    for (const std::size_t count : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(count) + " nodes");
        test_node::cluster nodes{{.nodes = count}};
        const std::size_t asked = count - 1;
        std::string alias;
        yvo::id target;
        nodes.change_stores([&](test_node::stores & data) {
            for (int n = 0; alias.empty(); ++n) {
                const std::string name = "a" + std::to_string(n);
                if (data.shared_ring.owner_of(compute_alias_id(name)) != asked) continue;
                alias = name;
                target = compute_alias_id(name);
            }
        });
        const protocol::integer::put put{{}, {alias.data(), alias.size()}, 7, yvo::timespec{}};
        auto [error, request, payload] = client::make_carrier_request(target, put, {}, 0, {}, {});
        ASSERT_FALSE(error);

        test_node::fault_switches faults;
        faults.nodes.resize(count);
        faults.nodes.at(asked).carried = {test_node::carried_fault::arc, 1};
        chord::chord_message reply;
        std::vector<std::string> contents;
        nodes.change_stores([&](test_node::stores & data) {
            reply = test_node::answer_message(data, faults, asked, chord::chord_message{request}, contents);
        });

        const auto * arc = std::get_if<chord::arc>(&reply);
        ASSERT_NE(arc, nullptr);
        EXPECT_TRUE(arc->valid());
        EXPECT_EQ(arc->center, nodes.node(asked));
        EXPECT_EQ(arc->predecessor.reference, target);
        EXPECT_FALSE(chord::covers(*arc, target));
        EXPECT_TRUE(chord::covers(nodes.arc_of(asked), target)) << "the node owns the target";
        EXPECT_FALSE(nodes.entries(asked).with_contents([&](auto & store) {
            return store.entries.contains(alias);
        })) << "not carried out";
    }
}

} // namespace YVO_FILE_ID
