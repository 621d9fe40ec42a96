// What the cluster knows of single entries, through the flat interface,
// against the test cluster.

#include "serialization/protocol/common/expiry.hpp"

#include "connected_cluster.hpp"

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
