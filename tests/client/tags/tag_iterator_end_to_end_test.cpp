#include "client/tags/tag_iterator.hpp"
#include "errors/map_error.hpp"
#include "node/connected_handle.hpp"
#include "records/entries/id.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace yvo::client {
namespace YVO_FILE_ID {

using test_node::cluster;
using test_node::connected_handle;

std::size_t owner_of(cluster & nodes, const std::string & alias)
{
    std::size_t owner = 0;
    nodes.change_stores(
        [&](test_node::stores & data) { owner = data.shared_ring.owner_of(compute_alias_id(alias)); });
    return owner;
}

void put(cluster & nodes, const std::string & alias, std::uint8_t type)
{
    nodes.entries(owner_of(nodes, alias)).with_contents([&](auto & store) {
        store.entries[alias].type = type;
    });
}

// `count` blobs carrying `tag`, with their links, on whichever nodes own
// them; returns how many links each node holds.
std::map<std::size_t, std::size_t> store_tagged(cluster & nodes, const std::string & tag, std::size_t count)
{
    put(nodes, tag, 5);
    std::map<std::size_t, std::size_t> per_node;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string blob = "b" + std::to_string(i);
        const std::string link = "..tag.'" + tag + "'.'" + blob + "'.tag";
        put(nodes, blob, 0);
        put(nodes, link, 7);
        ++per_node[owner_of(nodes, link)];
    }
    return per_node;
}

// The aliases handed out until the end or a failure (returned).
yvo_error_t collect(node_client_base & handle, const_internal_tag_iterator & it,
                    std::vector<std::string> & seen)
{
    for (;;) {
        // A walk that goes round the ring again never ends: stop it.
        if (seen.size() > 1000) {
            ADD_FAILURE() << "the walk does not end";
            return yvo_e_internal_local;
        }
        const yvo_error_t step = iterator_next(handle, &it);
        if (step != yvo_e_ok) return step;
        const std::string & alias = it.current_alias();
        EXPECT_FALSE(alias.empty());
        EXPECT_EQ(alias.back(), '\0'); // always zero-terminated
        seen.emplace_back(alias.c_str());
    }
}

TEST(tag_iterator_end_to_end, links_that_do_not_parse_are_skipped)
{
    cluster nodes{{.nodes = 1}};
    connected_handle client{nodes};
    store_tagged(nodes, "p", 3);
    // Links of the tag whose entry part cannot be read back.
    put(nodes, "..tag.'p'.broken", 7);
    put(nodes, "..tag.'p'.'x'.tagz", 7);

    std::unique_ptr<const_internal_tag_iterator> it;
    ASSERT_EQ(make_begin_iterator(*client, it, make_alias("p")), yvo_e_ok);
    std::vector<std::string> seen{it->current_alias().c_str()};
    EXPECT_EQ(collect(*client, *it, seen), yvo_e_iterator_end);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), (std::set<std::string>{"b0", "b1", "b2"}));
    EXPECT_EQ(close_iterator(*client, it.release()), yvo_e_ok);

    // A tag whose only links do not parse: passed over, then the end.
    put(nodes, "q", 5);
    put(nodes, "..tag.'q'.nothing", 7);
    ASSERT_EQ(make_begin_iterator(*client, it, make_alias("q")), yvo_e_iterator_end);
    EXPECT_EQ(it->current_type(), -1);
    EXPECT_EQ(iterator_next(*client, it.get()), yvo_e_iterator_end);
    EXPECT_EQ(close_iterator(*client, it.release()), yvo_e_ok);
}

// A walk of 60 blobs over three nodes whose listing at node 1 failed once,
// after node 0's entries were handed out.
struct interrupted_walk
{
    std::map<std::size_t, std::size_t> per_node;
    std::unique_ptr<const_internal_tag_iterator> it;
    std::vector<std::string> seen;

    interrupted_walk(cluster & nodes, connected_handle & client, const std::string & tag)
        : per_node{store_tagged(nodes, tag, 60)}
    {
        EXPECT_EQ(per_node.size(), 3u);
        EXPECT_EQ(make_begin_iterator(*client, it, make_alias(tag)), yvo_e_ok);
        seen.emplace_back(it->current_alias().c_str());
        nodes.change_faults([](test_node::fault_switches & f) {
            f.nodes.at(1).carried = {test_node::carried_fault::status, 1, map_error(yvo_e_invalid_argument)};
        });
        EXPECT_EQ(collect(*client, *it, seen), yvo_e_invalid_argument);
        EXPECT_EQ(seen.size(), per_node[0]);
    }

    // The rest of the walk hands out aliases not seen yet, then ends; with
    // every node there, all of them.
    void finish(connected_handle & client, bool every_node = true)
    {
        const std::size_t before = seen.size();
        EXPECT_EQ(collect(*client, *it, seen), yvo_e_iterator_end);
        EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
        if (every_node)
            EXPECT_EQ(seen.size(), 60u);
        else
            EXPECT_GT(seen.size(), before);
        EXPECT_EQ(iterator_next(*client, it.get()), yvo_e_iterator_end);
        EXPECT_EQ(close_iterator(*client, it.release()), yvo_e_ok);
    }
};

TEST(tag_iterator_end_to_end, a_failed_fetch_is_retried_on_the_same_chunk)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    interrupted_walk walk{nodes, client, "f"};
    walk.finish(client);
}

TEST(tag_iterator_end_to_end, the_walk_ends_when_it_wraps_past_the_highest_id)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    interrupted_walk walk{nodes, client, "w"};
    // The first node leaves: the refreshed ring never leads back to it, yet
    // the walk ends after the node of the highest id instead of going round
    // again (and handing out the same aliases again). The blobs the node
    // held are gone with it.
    nodes.set_away(0, true);
    ASSERT_EQ(client->reset_and_wait_for_stabilization(), yvo_e_ok);
    walk.finish(client, false);
}

TEST(tag_iterator_end_to_end, an_iterator_answers_only_its_own_handle)
{
    cluster nodes{{.nodes = 1}};
    connected_handle client{nodes};
    connected_handle other{nodes};
    store_tagged(nodes, "o", 2);

    std::unique_ptr<const_internal_tag_iterator> it;
    ASSERT_EQ(make_begin_iterator(*client, it, make_alias("o")), yvo_e_ok);
    EXPECT_EQ(it->current_type(), 0);
    EXPECT_EQ(iterator_next(*other, it.get()), yvo_e_invalid_argument);
    EXPECT_EQ(close_iterator(*other, it.get()), yvo_e_invalid_argument);
    EXPECT_EQ(iterator_next(*client, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(close_iterator(*client, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(iterator_previous(*client, nullptr), yvo_e_not_implemented);
    // Still usable by its own handle.
    EXPECT_EQ(iterator_next(*client, it.get()), yvo_e_ok);
    EXPECT_EQ(iterator_next(*client, it.get()), yvo_e_iterator_end);
    EXPECT_EQ(close_iterator(*client, it.release()), yvo_e_ok);

    // A name of another type makes no iterator.
    put(nodes, "blob", 0);
    EXPECT_EQ(make_begin_iterator(*client, it, make_alias("blob")), yvo_e_incompatible_type);
    EXPECT_EQ(it, nullptr);
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
