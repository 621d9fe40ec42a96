#include "client/entries/metadata.hpp"
#include "client/requests/single_request.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/requests/transaction_treatments.hpp"
#include "client/support/log_capture.hpp"
#include "node/connected_handle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace yvo::client {
namespace YVO_FILE_ID {

using test_node::cluster;
using test_node::connected_handle;

constexpr std::uint16_t integer_put_number = 70;
constexpr std::uint16_t integer_update_number = 71;
constexpr std::uint16_t metadata_number = 2;

struct transactional_requests
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    transaction_token token;

    transactional_requests()
    {
        EXPECT_EQ(
            token.initialize(*client, compute_alias_id("e"), ring_mapping::cached, uuid_generation::generate),
            yvo_e_ok);
    }

    yvo_error_t put(transaction<node_client_base> & txn, const std::string & alias, std::int64_t value)
    {
        const auto entry = make_alias(alias);
        return send_request_process_reply(txn, entry,
                                          protocol::integer::put{{}, alias_bytes(entry), value, {}},
                                          treatment::status_only{client->perf()});
    }

    yvo_error_t update(transaction<node_client_base> & txn, const std::string & alias, std::int64_t value)
    {
        const auto entry = make_alias(alias);
        treatment::value64 treat{client->perf()};
        return send_request_process_reply(
            txn, entry, protocol::integer::update{{}, alias_bytes(entry), value, {}}, treat);
    }

    yvo_error_t read_metadata(transaction<node_client_base> & txn, const std::string & alias)
    {
        const auto entry = make_alias(alias);
        return send_request_process_reply(txn, entry, protocol::common::get_metadata{{}, alias_bytes(entry)},
                                          treatment::status_only{client->perf()},
                                          chord::carrier_type::tag_test);
    }

    std::vector<test_node::logged_request> sent(std::uint16_t number) const
    {
        std::vector<test_node::logged_request> out;
        for (auto & entry : nodes.requests())
            if (entry.message == number) out.push_back(std::move(entry));
        return out;
    }
};

// The running count of the transaction's requests is the sender's own: on
// the wire each request carries an id that no other request carried.
TEST(transactional_request, requests_go_with_ids_of_their_own_and_carry_the_identity)
{
    transactional_requests run;
    transaction<node_client_base> txn{*run.client, run.token};
    ASSERT_EQ(run.put(txn, "a", 1), yvo_e_ok);
    ASSERT_EQ(run.update(txn, "b", 2), yvo_e_ok);
    const auto puts = run.sent(integer_put_number);
    const auto updates = run.sent(integer_update_number);
    ASSERT_EQ(puts.size(), 1u);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_NE(puts.front().request_id, 0u);
    EXPECT_NE(updates.front().request_id, puts.front().request_id);
    EXPECT_EQ(puts.front().uuid, run.token.uuid);
    EXPECT_EQ(puts.front().carrier_type & 0x20, 0x20);
    // Without an identity, the bit stays clear.
    transaction_token plain;
    ASSERT_EQ(
        plain.initialize(*run.client, compute_alias_id("e"), ring_mapping::cached, uuid_generation::none),
        yvo_e_ok);
    transaction<node_client_base> unstamped{*run.client, plain};
    ASSERT_EQ(run.put(unstamped, "c", 1), yvo_e_ok);
    EXPECT_EQ(run.sent(integer_put_number).back().carrier_type & 0x20, 0);
    EXPECT_NE(run.sent(integer_put_number).back().request_id, puts.front().request_id);
    EXPECT_EQ(txn.finalize(yvo_e_ok), yvo_e_ok);
    EXPECT_EQ(unstamped.finalize(yvo_e_ok), yvo_e_ok);
}

TEST(transactional_request, the_commit_set_holds_each_changed_entry_once)
{
    transactional_requests run;
    transaction<node_client_base> txn{*run.client, run.token};
    ASSERT_EQ(run.put(txn, "a", 1), yvo_e_ok);
    ASSERT_EQ(run.update(txn, "a", 2), yvo_e_ok);
    // A read never joins, nor does a change the node refused.
    ASSERT_EQ(run.read_metadata(txn, "a"), yvo_e_ok);
    ASSERT_EQ(run.put(txn, "a", 3), yvo_e_alias_already_exists);
    ASSERT_EQ(run.read_metadata(txn, "none"), yvo_e_alias_not_found);
    const auto participants = txn.participants();
    ASSERT_EQ(participants.size(), 1u);
    EXPECT_EQ(participants.begin()->first, compute_alias_id("a"));
    EXPECT_EQ(participants.begin()->second, "a");
    EXPECT_EQ(run.sent(metadata_number).back().carrier_type & 0x24, 0x24);
    EXPECT_EQ(txn.finalize(yvo_e_ok), yvo_e_ok);
}

TEST(transactional_request, a_transaction_that_is_not_open_sends_nothing)
{
    transactional_requests run;
    transaction<node_client_base> txn{*run.client, run.token};
    ASSERT_EQ(run.put(txn, "a", 1), yvo_e_ok);
    ASSERT_EQ(txn.finalize(yvo_e_ok), yvo_e_ok);
    const auto before = run.nodes.requests().size();
    EXPECT_EQ(run.put(txn, "b", 1), yvo_e_conflict);
    EXPECT_EQ(run.read_metadata(txn, "a"), yvo_e_conflict);
    EXPECT_EQ(run.nodes.requests().size(), before);
}

TEST(transactional_request, an_id_without_owner_is_an_unstable_cluster)
{
    transactional_requests run;
    test_support::log_capture log;
    transaction_token empty_ring = run.token;
    empty_ring.ring.arcs.clear();
    transaction<node_client_base> txn{*run.client, empty_ring};
    const auto before = run.nodes.requests().size();
    EXPECT_EQ(run.put(txn, "a", 1), yvo_e_unstable_cluster);
    EXPECT_EQ(run.nodes.requests().size(), before);
    const auto messages = log.messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string & text) {
        return text.starts_with("could not find successor for ") &&
               text.ends_with(" while sending a transactional request");
    }));
    EXPECT_TRUE(txn.participants().empty());
}

TEST(transactional_request, a_reply_of_another_kind_empties_the_ring)
{
    transactional_requests run;
    transaction<node_client_base> txn{*run.client, run.token};
    const auto owner = [&] {
        std::size_t node = 0;
        run.nodes.change_stores(
            [&](test_node::stores & data) { node = data.shared_ring.owner_of(compute_alias_id("a")); });
        return node;
    }();
    run.nodes.change_faults([&](test_node::fault_switches & f) {
        f.nodes[owner].carried = {test_node::carried_fault::bare_result, 1, {}};
    });
    EXPECT_NE(run.put(txn, "a", 1), yvo_e_ok);
    // The node applied the put: the entry joins the transaction, so that a
    // rollback reaches it.
    EXPECT_EQ(txn.participants().size(), 1u);
    EXPECT_TRUE(run.client->ring_empty());
    // The next request of the transaction still goes out on its own ring.
    EXPECT_EQ(run.put(txn, "b", 1), yvo_e_ok);
    EXPECT_EQ(txn.finalize(yvo_e_ok), yvo_e_ok);
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
