#include "client/entries/affix_count.hpp"
#include "client/entries/alias_search.hpp"
#include "client/requests/transaction_token.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "node/connected_handle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace yvo::client {
namespace YVO_FILE_ID {

using protocol::common::affix_kind;
using test_node::cluster;
using test_node::connected_handle;

constexpr std::size_t carried_list_kind = 9;

boost::asio::const_buffer bytes(const std::string & text)
{
    return {text.data(), text.size()};
}

void store_integers(cluster & nodes, std::size_t node, const std::vector<std::string> & aliases)
{
    nodes.entries(node).with_contents([&](auto & store) {
        for (const auto & alias : aliases)
            store.entries[alias].type = 1;
    });
}

std::size_t lists_sent(const cluster & nodes)
{
    const auto log = nodes.requests();
    return static_cast<std::size_t>(std::count_if(
        log.begin(), log.end(), [](const auto & entry) { return entry.kind == carried_list_kind; }));
}

transaction_token ring_token(connected_handle & client)
{
    transaction_token token;
    EXPECT_EQ(token.initialize(*client, yvo::id{}, ring_mapping::cached, uuid_generation::none), yvo_e_ok);
    return token;
}

TEST(ring_searches_end_to_end, listings_merge_every_node_sorted_and_cut)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    // The same alias on two nodes counts once; the same alias with another
    // type is another entry.
    store_integers(nodes, 0, {"k.b", "k.d", "x"});
    store_integers(nodes, 1, {"k.a", "k.d"});
    nodes.entries(2).with_contents([](auto & store) { store.entries["k.d"].type = 0; });

    aliases_list all;
    ASSERT_EQ(affix_get(*client, affix_kind::prefix, bytes("k."), 10, all, false), yvo_e_ok);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < all.size(); ++i)
        texts.emplace_back(all.get_pointers()[i]);
    EXPECT_EQ(texts, (std::vector<std::string>{"k.a", "k.b", "k.d", "k.d"}));
    EXPECT_EQ(all.entries()[2].type, kernel::entry_type::blob);
    EXPECT_EQ(lists_sent(nodes), 3u);

    aliases_list two;
    ASSERT_EQ(affix_get(*client, affix_kind::prefix, bytes("k."), 2, two, false), yvo_e_ok);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_STREQ(two.get_pointers()[1], "k.b");

    aliases_list suffixed;
    ASSERT_EQ(affix_get(*client, affix_kind::suffix, bytes(".d"), 10, suffixed, false), yvo_e_ok);
    EXPECT_EQ(suffixed.size(), 2u);

    aliases_list integers;
    ASSERT_EQ(get_by_type(*client, integers, kernel::entry_type::integer, 0), yvo_e_ok);
    EXPECT_EQ(integers.size(), 4u);

    aliases_list none;
    EXPECT_EQ(affix_get(*client, affix_kind::prefix, bytes("zz"), 10, none, false), yvo_e_alias_not_found);
    EXPECT_EQ(affix_get(*client, affix_kind::prefix, bytes("k."), 0, none, false), yvo_e_invalid_argument);
    EXPECT_EQ(get_by_type(*client, none, kernel::entry_type::integer, -1), yvo_e_invalid_argument);
    EXPECT_EQ(affix_get(*client, affix_kind::prefix, bytes("k."), 10, all, false), yvo_e_invalid_argument);
}

TEST(ring_searches_end_to_end, prefix_and_suffix_together_merge_every_node)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    store_integers(nodes, 0, {"k.1.d", "k.2.e", "x.1.d"});
    store_integers(nodes, 1, {"k.3.d", "k.d"});
    store_integers(nodes, 2, {"k.1.d", "kd"});

    // "k.d" holds both affixes, which share its full stop; "kd" holds
    // neither; the alias stored twice is listed once.
    aliases_list found;
    ASSERT_EQ(prefix_suffix_get(*client, affix_kind::prefix, bytes("k."), bytes(".d"), 10, found, true),
              yvo_e_ok);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < found.size(); ++i)
        texts.emplace_back(found.get_pointers()[i]);
    EXPECT_EQ(texts, (std::vector<std::string>{"k.1.d", "k.3.d", "k.d"}));
    EXPECT_EQ(lists_sent(nodes), 3u);

    aliases_list cut;
    ASSERT_EQ(prefix_suffix_get(*client, affix_kind::prefix, bytes("k."), bytes(".d"), 1, cut, true),
              yvo_e_ok);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_STREQ(cut.get_pointers()[0], "k.1.d");

    aliases_list none;
    EXPECT_EQ(prefix_suffix_get(*client, affix_kind::prefix, bytes("k."), bytes(".z"), 10, none, true),
              yvo_e_alias_not_found);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(prefix_suffix_get(*client, affix_kind::prefix, bytes("k."), bytes(".d"), 0, none, true),
              yvo_e_invalid_argument);
    EXPECT_EQ(prefix_suffix_get(*client, affix_kind::prefix, bytes("k."), bytes(".d"), -1, none, true),
              yvo_e_invalid_argument);

    // A node that fails fails the search; one with no match does not.
    nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes[1].carried = {test_node::carried_fault::status, 1, map_error(yvo_e_access_denied)};
    });
    aliases_list refused;
    EXPECT_EQ(prefix_suffix_get(*client, affix_kind::prefix, bytes("k."), bytes(".d"), 10, refused, true),
              yvo_e_access_denied);
}

TEST(ring_searches_end_to_end, counts_and_removals_reach_every_node)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    store_integers(nodes, 0, {"a.1", "b.1"});
    store_integers(nodes, 1, {"a.2"});
    store_integers(nodes, 2, {"a.3", "b.2", "b.3"});

    const std::string a = "a.";
    const std::string b = "b.";
    const boost::asio::const_buffer affixes[] = {bytes(a), bytes(b)};
    std::vector<std::uint64_t> counts;
    ASSERT_EQ(
        affix_count(*client, ring_token(client), affix_kind::prefix, affixes, 100003, false, false, counts),
        yvo_e_ok);
    EXPECT_EQ(counts, (std::vector<std::uint64_t>{3, 3}));
    // Two requests in each node's list.
    EXPECT_EQ(lists_sent(nodes), 3u);

    EXPECT_EQ(affix_remove(*client, affix_kind::prefix, bytes(a)), yvo_e_ok);
    EXPECT_EQ(lists_sent(nodes), 6u);

    nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes[2].carried = {test_node::carried_fault::status, 1, map_error(yvo_e_access_denied)};
    });
    EXPECT_EQ(affix_remove(*client, affix_kind::prefix, bytes(a)), yvo_e_access_denied);
    nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes[0].carried = {test_node::carried_fault::extra_byte, 1, {}};
    });
    EXPECT_EQ(affix_remove(*client, affix_kind::prefix, bytes(a)), yvo_e_invalid_reply);
}

TEST(ring_searches_end_to_end, a_token_ring_that_lost_its_nodes_is_unstable)
{
    cluster nodes{{.nodes = 2}};
    connected_handle client{nodes};
    transaction_token token = ring_token(client);
    token.ring.arcs.clear();
    std::vector<std::uint64_t> counts;
    const std::string a = "a";
    const boost::asio::const_buffer affixes[] = {bytes(a)};
    EXPECT_EQ(affix_count(*client, token, affix_kind::prefix, affixes, 100, false, false, counts),
              yvo_e_unstable_cluster);
    EXPECT_EQ(affix_remove(*client, token, affix_kind::prefix, bytes(a)), yvo_e_unstable_cluster);
    EXPECT_EQ(lists_sent(nodes), 0u);
}

TEST(ring_searches_end_to_end, one_reply_for_a_list_is_never_a_success)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    store_integers(nodes, 1, {"k.a"});
    nodes.set_fault(1, test_node::fault::single_reply, 1);
    aliases_list out;
    EXPECT_EQ(affix_get(*client, affix_kind::prefix, bytes("k."), 10, out, false), yvo_e_invalid_reply);
}

bool ring_cached(connected_handle & client)
{
    return !client.ring().arcs.empty();
}

// A search or a count that fails on a connection forgets the cached ring, so
// that the next one walks the ring again; a node's refusal leaves it.
TEST(ring_searches_end_to_end, a_connection_failure_forgets_the_cached_ring)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    store_integers(nodes, 0, {"k.a"});
    const std::string k = "k.";
    const boost::asio::const_buffer affixes[] = {bytes(k)};
    std::vector<std::uint64_t> counts;
    const std::function<yvo_error_t()> operations[] = {
        [&] {
            aliases_list out;
            return affix_get(*client, affix_kind::prefix, bytes(k), 10, out, false);
        },
        [&] {
            return affix_count(*client, ring_token(client), affix_kind::prefix, affixes, 100, false, false,
                               counts);
        },
    };
    for (std::size_t i = 0; i < std::size(operations); ++i) {
        SCOPED_TRACE(i);
        const auto & operation = operations[i];
        ASSERT_EQ(operation(), yvo_e_ok);
        ASSERT_TRUE(ring_cached(client));

        nodes.change_faults([](test_node::fault_switches & f) {
            f.nodes[1].carried = {test_node::carried_fault::status, 1, map_error(yvo_e_access_denied)};
        });
        EXPECT_EQ(operation(), yvo_e_access_denied);
        EXPECT_TRUE(ring_cached(client));

        nodes.set_fault(1, test_node::fault::drop, 100);
        const yvo_error_t code = operation();
        nodes.set_fault(1, test_node::fault::none, 0);
        EXPECT_TRUE(is_failure(code));
        EXPECT_EQ(error_origin(code), yvo_e_origin_connection) << std::hex << code;
        EXPECT_FALSE(ring_cached(client));
    }
}

TEST(ring_searches_end_to_end, a_silent_node_ends_the_search_after_the_timeout)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes, 1000};
    nodes.change_faults([](test_node::fault_switches & f) { f.nodes[1].silent = true; });
    aliases_list out;
    const yvo_error_t code = affix_get(*client, affix_kind::prefix, bytes("k."), 10, out, false);
    EXPECT_NE(code, yvo_e_ok);
    EXPECT_NE(code, yvo_e_alias_not_found);
    nodes.change_faults([](test_node::fault_switches & f) { f.nodes[1].silent = false; });
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
