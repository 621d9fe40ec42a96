// What the cluster knows of single entries, through the flat interface,
// against the test cluster.

#include "serialization/protocol/common/expiry.hpp"

#include "connected_cluster.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;

TEST(entry_info_functions, type_expiry_and_location)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "b", "xyz", 3, 0), yvo_e_ok);

    yvo_entry_type_t type = yvo_entry_ts;
    EXPECT_EQ(yvo_get_type(c.handle, "b", &type), yvo_e_ok);
    EXPECT_EQ(type, yvo_entry_blob);
    EXPECT_EQ(yvo_get_type(c.handle, "missing", &type), yvo_e_alias_not_found);
    EXPECT_EQ(type, yvo_entry_uninitialized);
    EXPECT_EQ(yvo_get_type(c.handle, "..reserved", &type), yvo_e_reserved_alias);
    EXPECT_EQ(yvo_get_type(c.handle, "b", nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_get_type: Got NULL entry type output parameter");

    EXPECT_EQ(yvo_expires_at(c.handle, "b", 1'234'567), yvo_e_ok);
    int64_t expiry = -5;
    EXPECT_EQ(yvo_get_expiry_time(c.handle, "b", &expiry), yvo_e_ok);
    EXPECT_EQ(expiry, 1'234'567);
    EXPECT_EQ(yvo_expires_at(c.handle, "b", -1500), yvo_e_ok);
    EXPECT_EQ(yvo_get_expiry_time(c.handle, "b", &expiry), yvo_e_ok);
    EXPECT_EQ(expiry, -1500);
    EXPECT_EQ(yvo_expires_from_now(c.handle, "b", 2500), yvo_e_ok);
    EXPECT_EQ(yvo_get_expiry_time(c.handle, "b", &expiry), yvo_e_ok);
    EXPECT_EQ(expiry, 2500);
    EXPECT_EQ(yvo_get_expiry_time(c.handle, "missing", &expiry), yvo_e_alias_not_found);
    EXPECT_EQ(expiry, 0);

    yvo_remote_node_t location{nullptr, 0};
    EXPECT_EQ(yvo_get_location(c.handle, "b", &location), yvo_e_ok);
    EXPECT_STREQ(location.address, "127.0.0.1");
    EXPECT_EQ(location.port, c.nodes.endpoint(c.owner_of("b")).port());
    yvo_release(c.handle, &location);
    EXPECT_EQ(yvo_get_location(c.handle, "b", nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_get_location: Got NULL location output parameter");
}

// A handle that learnt the ring while a node was away holds arcs that give
// the node's range to its successor; nothing tells it when the node is back
// but a "wrong peer" answer, and a location asks no node. It names the owner
// all the same, however the ring was learnt meanwhile. Before: the successor
// that covered the range while the node was away.
TEST(entry_info_functions, the_location_names_a_node_back_in_the_ring)
{
    // Each takes the owner of `alias` out of the ring and lets the handle
    // learn the ring without it.
    struct going_away
    {
        const char * what;
        std::function<void(connected_cluster &, const std::string & alias, std::size_t owner)> leave;
    };
    // A read of the entry, which is absent, goes to the node that holds its
    // range once the owner is found gone.
    const auto read_around = [](connected_cluster & c, const std::string & alias) {
        yvo_entry_type_t type = yvo_entry_blob;
        EXPECT_EQ(yvo_get_type(c.handle, alias.c_str(), &type), yvo_e_alias_not_found);
    };
    const std::vector<going_away> cases = {
        {"a read routed around it",
         [&](connected_cluster & c, const std::string & alias, std::size_t owner) {
             c.nodes.set_away(owner, true);
             read_around(c, alias);
         }},
        {"a read, then a walk of the whole ring",
         [&](connected_cluster & c, const std::string & alias, std::size_t owner) {
             c.nodes.set_away(owner, true);
             read_around(c, alias);
             yvo_remote_node_t * endpoints = nullptr;
             std::uint64_t count = 0;
             EXPECT_EQ(yvo_cluster_endpoints(c.handle, &endpoints, &count), yvo_e_ok);
             EXPECT_EQ(count, 2u);
             if (endpoints != nullptr) yvo_release(c.handle, endpoints);
         }},
        {"a stop asked of it, then a read",
         [&](connected_cluster & c, const std::string & alias, std::size_t owner) {
             const std::string uri = fmt::format("127.0.0.1:{}", c.nodes.endpoint(owner).port());
             EXPECT_EQ(yvo_node_stop(c.handle, uri.c_str(), "test"), yvo_e_ok);
             read_around(c, alias);
         }},
    };
    for (const auto & away : cases) {
        SCOPED_TRACE(away.what);
        connected_cluster c{3};
        const std::string alias = "located";
        const std::size_t owner = c.owner_of(alias);
        away.leave(c, alias, owner);
        ASSERT_NE(c.owner_of(alias), owner);
        c.nodes.set_away(owner, false);
        ASSERT_EQ(c.owner_of(alias), owner);

        yvo_remote_node_t location{nullptr, 0};
        ASSERT_EQ(yvo_get_location(c.handle, alias.c_str(), &location), yvo_e_ok);
        EXPECT_STREQ(location.address, "127.0.0.1");
        EXPECT_EQ(location.port, c.nodes.endpoint(owner).port()) << "the owner is node " << owner;
        yvo_release(c.handle, &location);
    }
}

TEST(entry_info_functions, metadata)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "meta", "abcd", 4, 0), yvo_e_ok);
    yvo_entry_metadata_t metadata{};
    ASSERT_EQ(yvo_get_metadata(c.handle, "meta", &metadata), yvo_e_ok);
    EXPECT_EQ(std::string(metadata.alias.data, metadata.alias.length), "meta");
    EXPECT_EQ(metadata.type, yvo_entry_blob);
    EXPECT_EQ(metadata.size, 4u);
    const yvo::id id = compute_alias_id("meta");
    EXPECT_EQ(metadata.reference.data[0], id.w0);
    EXPECT_EQ(metadata.reference.data[3], id.w3);
    yvo_release(c.handle, &metadata);

    yvo_entry_metadata_t by_id{};
    ASSERT_EQ(yvo_get_metadata_by_id(c.handle, &metadata.reference, &by_id), yvo_e_ok);
    EXPECT_EQ(std::string(by_id.alias.data, by_id.alias.length), "meta");
    yvo_release(c.handle, &by_id);

    EXPECT_EQ(yvo_get_metadata_by_id(c.handle, nullptr, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second,
              "at yvo_get_metadata_by_id: Got NULL entry metadata output parameter");
    EXPECT_EQ(yvo_get_metadata_by_id(c.handle, nullptr, &by_id), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_get_metadata_by_id: Got NULL reference");
    EXPECT_EQ(yvo_get_metadata(c.handle, "nothing", &metadata), yvo_e_alias_not_found);
    EXPECT_EQ(metadata.alias.data, nullptr);
}

TEST(entry_info_functions, trim_entry)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "t", "12345", 5, 0), yvo_e_ok);
    uint64_t trimmed = 99;
    EXPECT_EQ(yvo_trim_entry(c.handle, "t", &trimmed), yvo_e_ok);
    EXPECT_EQ(trimmed, 5u);
    const auto sent = c.sent(184);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].node, c.owner_of("t"));
    EXPECT_EQ(sent[0].payload, yvo::api::test_support::wire({0xB8, 0x00, 0x00, 0x01, 0x74}));
    EXPECT_EQ(sent[0].carrier_type, 0x10u);

    trimmed = 99;
    EXPECT_EQ(yvo_trim_entry(c.handle, "nope", &trimmed), yvo_e_alias_not_found);
    EXPECT_EQ(trimmed, 0u);
    EXPECT_EQ(yvo_trim_entry(c.handle, "..x", nullptr), yvo_e_reserved_alias);
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

// The expiry of an entry's node store, in milliseconds since the epoch.
std::int64_t stored_expiry(connected_cluster & c, const std::string & entry)
{
    std::int64_t expiry = 0;
    EXPECT_EQ(yvo_get_expiry_time(c.handle, entry.c_str(), &expiry), yvo_e_ok);
    return expiry;
}

// A change of the expiry is a write: once its request reached the node and
// the answer was lost or could not be read, the expiry may have been set,
// and the call says so (yvo_e_partial_failure, "the expiry may have been
// set"), never a plain failure that says nothing changed. A node's refusal
// changed nothing. Before: the plain code of the garbled or lost answer
// (0xA3000031, a connection's code), with the expiry set.
TEST(entry_info_functions, an_expiry_whose_answer_is_lost_or_unreadable_may_have_been_set)
{
    constexpr std::uint16_t expires_at_number = protocol::common::expires_at::number;
    struct fault_case
    {
        const char * what;
        std::function<void(test_node::node_faults &)> set;
        bool applied;
    };
    const std::vector<fault_case> cases = {
        {"an extra byte",
         [](test_node::node_faults & f) {
             f.carried = {test_node::carried_fault::extra_byte, 1, {}, expires_at_number};
         },
         true},
        {"a bare result",
         [](test_node::node_faults & f) {
             f.carried = {test_node::carried_fault::bare_result, 1, {}, expires_at_number};
         },
         true},
        {"a reply of another kind",
         [](test_node::node_faults & f) {
             f.reply = {test_node::fault::wrong_reply, 1, {}, expires_at_number};
         },
         true},
        {"the node ends after applying it",
         [](test_node::node_faults & f) {
             f.reply = {test_node::fault::end, 1, {}, expires_at_number};
         },
         true},
        {"a refusal",
         [](test_node::node_faults & f) {
             f.carried = {test_node::carried_fault::status,
                          1,
                          {EACCES, boost::system::generic_category()},
                          expires_at_number};
         },
         false},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.what);
        connected_cluster cluster{1};
        ASSERT_EQ(yvo_option_set_timeout(cluster.handle, 1'000), yvo_e_ok);
        ASSERT_EQ(yvo_blob_put(cluster.handle, "b", "xyz", 3, 0), yvo_e_ok);
        cluster.nodes.change_faults([&](test_node::fault_switches & f) { c.set(f.nodes.at(0)); });
        const yvo_error_t code = yvo_expires_at(cluster.handle, "b", 1'234'567);
        const std::string message = last_error(cluster.handle).second;
        cluster.heal();
        if (c.applied) {
            EXPECT_EQ(code, yvo_e_partial_failure) << message;
            EXPECT_NE(message.find("Setting the expiry of entry 'b': the request reached node "),
                      std::string::npos)
                << message;
            EXPECT_NE(message.find("the expiry may have been set"), std::string::npos) << message;
            EXPECT_EQ(stored_expiry(cluster, "b"), 1'234'567);
        } else {
            EXPECT_NE(code, yvo_e_partial_failure) << message;
            EXPECT_NE(code, yvo_e_ok) << message;
            EXPECT_EQ(stored_expiry(cluster, "b"), 0);
        }
    }
}

} // namespace YVO_FILE_ID
