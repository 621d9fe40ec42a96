#include "client/requests/transaction.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/tags/tag_writes.hpp"
#include "node/connected_handle.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yvo::client {
namespace YVO_FILE_ID {

using test_node::cluster;
using test_node::connected_handle;

bool stored(cluster & nodes, const std::string & alias)
{
    for (std::size_t node = 0; node < nodes.size(); ++node)
        if (nodes.entries(node).contains(alias)) return true;
    return false;
}

yvo_error_t in_transaction(node_client_base & handle, const alias<> & entry,
                           yvo_error_t (*step)(node_client_base &, transaction<node_client_base> &,
                                               const alias<> &, const std::vector<alias<>> &),
                           const std::vector<alias<>> & tags)
{
    transaction_token token;
    if (const yvo_error_t error =
            token.initialize(handle, entry.id, ring_mapping::cached, uuid_generation::generate))
        return error;
    transaction<node_client_base> txn{handle, std::move(token)};
    return txn.finalize(step(handle, txn, entry, tags));
}

TEST(tag_roots_end_to_end, roots_and_links_are_written_apart)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    // The entry on every node, so that its owner has it whichever it is.
    for (std::size_t node = 0; node < nodes.size(); ++node)
        nodes.entries(node).with_contents([](auto & store) { store.entries["e"].type = 0; });
    const auto entry = make_alias("e");

    // An empty list only checks the entry.
    EXPECT_EQ(in_transaction(*client, entry, insert_tag_roots, {}), yvo_e_ok);
    EXPECT_EQ(in_transaction(*client, make_alias("absent"), insert_tag_roots, {}), yvo_e_alias_not_found);

    EXPECT_EQ(in_transaction(*client, entry, insert_tag_roots, {make_alias("r1"), make_alias("r2")}),
              yvo_e_ok);
    EXPECT_TRUE(stored(nodes, "r1"));
    EXPECT_TRUE(stored(nodes, "r2"));
    EXPECT_FALSE(stored(nodes, "..tag.'r1'.'e'.tag"));
    // Existing roots are kept without an error.
    EXPECT_EQ(in_transaction(*client, entry, insert_tag_roots, {make_alias("r1")}), yvo_e_ok);

    // Links only, an existing one passed over; an empty list sends nothing.
    EXPECT_EQ(in_transaction(*client, entry, insert_tag_leafs, {make_alias("r1")}), yvo_e_ok);
    EXPECT_TRUE(stored(nodes, "..tag.'r1'.'e'.tag"));
    EXPECT_EQ(in_transaction(*client, entry, insert_tag_leafs, {make_alias("r1"), make_alias("r1")}),
              yvo_e_ok);
    EXPECT_EQ(in_transaction(*client, entry, insert_tag_leafs, {}), yvo_e_ok);

    // A missing entry rolls the new roots back.
    EXPECT_EQ(in_transaction(*client, make_alias("absent"), insert_tag_roots, {make_alias("r9")}),
              yvo_e_alias_not_found);
    EXPECT_FALSE(stored(nodes, "r9"));
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
