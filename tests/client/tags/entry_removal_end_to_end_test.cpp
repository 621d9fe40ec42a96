#include "client/requests/transaction_token.hpp"
#include "client/tags/entry_removal.hpp"
#include "client/tags/entry_type_lookup.hpp"
#include "node/connected_handle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace yvo::client {
namespace YVO_FILE_ID {

using kernel::entry_type;
using test_node::cluster;
using test_node::connected_handle;

constexpr std::uint16_t type_lookup_number = 46;
constexpr std::uint16_t remove_number = 12;
constexpr std::uint16_t metadata_number = 2;

std::string bytes_of(std::initializer_list<std::uint8_t> bytes)
{
    return {bytes.begin(), bytes.end()};
}

std::size_t removal_owner(cluster & nodes, const std::string & alias)
{
    std::size_t owner = 0;
    nodes.change_stores(
        [&](test_node::stores & data) { owner = data.shared_ring.owner_of(compute_alias_id(alias)); });
    return owner;
}

void store_entry(cluster & nodes, const std::string & alias, std::uint8_t type,
                 const std::string & bytes = {})
{
    nodes.entries(removal_owner(nodes, alias)).with_contents([&](auto & store) {
        auto & entry = store.entries[alias];
        entry.type = type;
        entry.bytes = bytes;
    });
}

bool stored(cluster & nodes, const std::string & alias)
{
    return nodes.entries(removal_owner(nodes, alias)).contains(alias);
}

// The payloads of the carried requests holding message `number`, in order.
std::vector<std::string> sent(const cluster & nodes, std::uint16_t number)
{
    std::vector<std::string> out;
    for (const auto & entry : nodes.requests())
        if (entry.message == number) out.push_back(entry.payload);
    return out;
}

// The removals by affix every node received, node after node.
std::vector<std::string> affix_removals(cluster & nodes)
{
    std::vector<std::string> out;
    for (std::size_t node = 0; node < nodes.size(); ++node)
        nodes.entries(node).with_contents([&](auto & store) {
            out.insert(out.end(), store.affix_removals.begin(), store.affix_removals.end());
        });
    return out;
}

// The protocol messages of the carried requests, in the order they came.
std::vector<std::uint16_t> messages(const cluster & nodes)
{
    std::vector<std::uint16_t> out;
    for (const auto & entry : nodes.requests())
        if (entry.message != 0) out.push_back(entry.message);
    return out;
}

TEST(entry_type_lookup, types_and_existence_on_three_nodes)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    store_entry(nodes, "s", 12, "text");
    store_entry(nodes, "t", 5);

    const auto string_type = detail::get_type(*client, make_alias("s"));
    EXPECT_EQ(string_type.error, yvo_e_ok);
    EXPECT_EQ(string_type.type, entry_type::string);
    EXPECT_EQ(detail::get_type(*client, make_alias("t")).type, entry_type::tag);

    const auto missing = detail::get_type(*client, make_alias("none"));
    EXPECT_EQ(missing.error, yvo_e_alias_not_found);
    EXPECT_EQ(missing.type, entry_type::undefined);

    EXPECT_EQ(check_if_exists(*client, make_alias("s")), yvo_e_ok);
    EXPECT_EQ(check_if_exists(*client, make_alias("none")), yvo_e_alias_not_found);
    // The existence check asks for the status alone: carrier bit 4.
    const auto log = nodes.requests();
    const auto last =
        std::find_if(log.rbegin(), log.rend(), [](const auto & r) { return r.message == metadata_number; });
    ASSERT_NE(last, log.rend());
    EXPECT_EQ(last->carrier_type & 0x4, 0x4);
    EXPECT_EQ(last->payload, bytes_of({0x02, 0x00, 0x00, 0x05, 'n', 'o', 'n', 'e', 0x00}));
}

TEST(entry_type_lookup, inside_a_transaction_the_lookup_joins_no_commit_set)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    store_entry(nodes, "d", 10);
    const auto entry = make_alias("d");
    transaction_token token;
    ASSERT_EQ(token.initialize(*client, entry.id, ring_mapping::cached, uuid_generation::generate), yvo_e_ok);
    transaction<node_client_base> txn{*client, std::move(token)};
    const auto found = detail::get_type(txn, entry);
    EXPECT_EQ(found.error, yvo_e_ok);
    EXPECT_EQ(found.type, entry_type::double_);
    EXPECT_TRUE(txn.participants().empty());
    EXPECT_EQ(detail::get_type(txn, make_alias("none")).type, entry_type::undefined);
}

TEST(entry_removal, expected_types_split_into_direct_and_looked_up)
{
    for (const unsigned code : {0u, 1u, 2u, 4u, 7u, 8u, 9u, 10u, 11u, 12u, 17u, 20u, 24u, 30u, 34u, 50u})
        EXPECT_FALSE(removal_looks_up_type(static_cast<entry_type>(code))) << code;
    for (const unsigned code : {3u, 5u, 6u, 13u, 16u, 18u, 19u, 25u, 29u, 35u, 49u, 51u, 254u, 255u})
        EXPECT_TRUE(removal_looks_up_type(static_cast<entry_type>(code))) << code;
}

TEST(entry_removal, any_type_looks_up_removes_untags_and_commits)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    store_entry(nodes, "e", 0, "abc");
    store_entry(nodes, "..tag.'t'.'e'.tag", 7);
    store_entry(nodes, "..tag.'t'.'f'.tag", 7);

    ASSERT_EQ(remove_entry(*client, make_alias("e"), entry_type::undefined).code, yvo_e_ok);
    EXPECT_FALSE(stored(nodes, "e"));
    EXPECT_FALSE(stored(nodes, "..tag.'t'.'e'.tag"));
    EXPECT_TRUE(stored(nodes, "..tag.'t'.'f'.tag"));

    EXPECT_EQ(sent(nodes, type_lookup_number),
              std::vector<std::string>{bytes_of({0x2E, 0x00, 0x00, 0x02, 'e', 0x00})});
    EXPECT_EQ(sent(nodes, remove_number),
              std::vector<std::string>{bytes_of({0x0C, 0x00, 0x00, 0x02, 'e', 0x00, 0xFF})});
    // One suffix removal per node: ".'e'.tag" with its zero, kind 2.
    const auto affixes = affix_removals(nodes);
    ASSERT_EQ(affixes.size(), 3u);
    for (const auto & payload : affixes)
        EXPECT_EQ(payload,
                  bytes_of({0xB7, 0x00, 0x00, 0x09, '.', '\'', 'e', '\'', '.', 't', 'a', 'g', 0x00, 0x02}));
    // One participant: a direct commit.
    const auto changes = nodes.entries(removal_owner(nodes, "e")).state_changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].alias, "e");
    EXPECT_EQ(changes[0].transition, protocol::transaction_transition::direct_commit);
}

TEST(entry_removal, a_direct_type_skips_the_lookup)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    store_entry(nodes, "b", 0, "x");
    ASSERT_EQ(remove_entry(*client, make_alias("b"), entry_type::blob).code, yvo_e_ok);
    EXPECT_TRUE(sent(nodes, type_lookup_number).empty());
    const auto order = messages(nodes);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(std::count(order.begin(), order.end(), remove_number), 1);

    // A missing entry: the removal fails and no tag link is touched.
    const auto before = affix_removals(nodes).size();
    EXPECT_EQ(remove_entry(*client, make_alias("b"), entry_type::blob).code, yvo_e_alias_not_found);
    EXPECT_EQ(affix_removals(nodes).size(), before);
    // Looked up: the lookup fails first.
    EXPECT_EQ(remove_entry(*client, make_alias("b"), entry_type::undefined).code, yvo_e_alias_not_found);
    EXPECT_EQ(sent(nodes, remove_number).size(), 2u);
}

TEST(entry_removal, a_tag_goes_with_its_links)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    store_entry(nodes, "t", 5);
    store_entry(nodes, "..tag.'t'.'a'.tag", 7);
    store_entry(nodes, "..tag.'t'.'b'.tag", 7);
    store_entry(nodes, "..tag.'u'.'a'.tag", 7);
    store_entry(nodes, "..tag.'u'.'t'.tag", 7);

    ASSERT_EQ(remove_entry(*client, make_alias("t"), entry_type::tag).code, yvo_e_ok);
    EXPECT_FALSE(stored(nodes, "t"));
    EXPECT_FALSE(stored(nodes, "..tag.'t'.'a'.tag"));
    EXPECT_FALSE(stored(nodes, "..tag.'t'.'b'.tag"));
    EXPECT_TRUE(stored(nodes, "..tag.'u'.'a'.tag"));
    // The tag's own links go too.
    EXPECT_FALSE(stored(nodes, "..tag.'u'.'t'.tag"));
    const auto affixes = affix_removals(nodes);
    ASSERT_EQ(affixes.size(), 6u);
    EXPECT_EQ(affixes[0], bytes_of({0xB7, 0x00, 0x00, 0x0B, '.', '.', 't', 'a', 'g', '.', '\'', 't', '\'',
                                    '.', 0x00, 0x01}));
}

TEST(entry_removal, a_type_the_expected_one_refuses_removes_nothing)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    store_entry(nodes, "b", 0, "x");
    store_entry(nodes, "t", 5);
    store_entry(nodes, "..tag.'t'.'a'.tag", 7);
    EXPECT_EQ(remove_entry(*client, make_alias("b"), entry_type::tag).code, yvo_e_incompatible_type);
    EXPECT_EQ(remove_entry(*client, make_alias("t"), entry_type::ts).code, yvo_e_incompatible_type);
    // Looked up and neither any, a tag nor a table: refused whatever is stored.
    EXPECT_EQ(remove_entry(*client, make_alias("t"), static_cast<entry_type>(3)).code,
              yvo_e_incompatible_type);
    EXPECT_EQ(remove_entry(*client, make_alias("t"), static_cast<entry_type>(3)).code,
              yvo_e_incompatible_type);
    EXPECT_TRUE(stored(nodes, "b"));
    EXPECT_TRUE(stored(nodes, "t"));
    EXPECT_TRUE(stored(nodes, "..tag.'t'.'a'.tag"));
    EXPECT_TRUE(sent(nodes, remove_number).empty());
    EXPECT_TRUE(affix_removals(nodes).empty());
}

TEST(entry_removal, a_table_drops_its_buckets_by_the_prefix_with_the_dot)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    ASSERT_TRUE(nodes.tables().create("t", {}));
    store_entry(nodes, "..ts.t.bkt.1", 0);
    store_entry(nodes, "..ts.t.bkt2.bkt.1", 0);

    ASSERT_EQ(remove_entry_non_transactional(*client, make_alias("t"), entry_type::ts).code, yvo_e_ok);
    EXPECT_FALSE(nodes.tables().find("t"));
    EXPECT_FALSE(stored(nodes, "..ts.t.bkt.1"));
    EXPECT_TRUE(stored(nodes, "..ts.t.bkt2.bkt.1"));
    const auto affixes = affix_removals(nodes);
    ASSERT_EQ(affixes.size(), 6u);
    EXPECT_EQ(affixes[0], bytes_of({0xB7, 0x00, 0x00, 0x0C, '.', '.', 't', 's', '.', 't', '.', 'b', 'k', 't',
                                    '.', 0x00, 0x01}));
    // Outside a transaction: no state change reaches any node.
    for (std::size_t node = 0; node < 3; ++node)
        EXPECT_TRUE(nodes.entries(node).state_changes().empty());
}

TEST(entry_removal, a_removal_whose_reply_does_not_decode_is_committed)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    store_entry(nodes, "e", 0, "abc");
    const std::size_t owner = removal_owner(nodes, "e");
    // The owner's replies keep their first byte only: the type lookup reads
    // well, the removal reply lacks its marker.
    nodes.change_faults([&](test_node::fault_switches & f) { f.nodes.at(owner).content_limit = 1; });
    EXPECT_EQ(remove_entry(*client, make_alias("e"), entry_type::undefined).code, yvo_e_invalid_reply);
    EXPECT_FALSE(stored(nodes, "e"));
    const auto changes = nodes.entries(owner).state_changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].transition, protocol::transaction_transition::direct_commit);
}

TEST(entry_removal, an_empty_alias_travels_as_length_zero)
{
    cluster nodes{{.nodes = 1}};
    connected_handle client{nodes};
    EXPECT_EQ(remove_entry_non_transactional(*client, alias<>{}, entry_type::blob).code,
              yvo_e_alias_not_found);
    EXPECT_EQ(sent(nodes, remove_number), std::vector<std::string>{bytes_of({0x0C, 0x00, 0x00, 0x00, 0x00})});
}

TEST(entry_removal, removal_in_the_callers_transaction_waits_for_its_finalize)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    store_entry(nodes, "a", 0);
    const auto entry = make_alias("a");
    transaction_token token;
    ASSERT_EQ(token.initialize(*client, entry.id, ring_mapping::cached, uuid_generation::generate), yvo_e_ok);
    transaction<node_client_base> txn{*client, std::move(token)};
    ASSERT_EQ(remove_entry_transactional(*client, txn, entry, entry_type::undefined), yvo_e_ok);
    EXPECT_EQ(txn.participants().size(), 1u);
    EXPECT_TRUE(nodes.entries(removal_owner(nodes, "a")).state_changes().empty());
    EXPECT_EQ(txn.finalize(yvo_e_ok), yvo_e_ok);
    EXPECT_EQ(nodes.entries(removal_owner(nodes, "a")).state_changes().size(), 1u);
    // A finished transaction takes no more requests.
    store_entry(nodes, "a", 0);
    EXPECT_EQ(remove_entry_transactional(*client, txn, entry, entry_type::blob), yvo_e_conflict);
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
