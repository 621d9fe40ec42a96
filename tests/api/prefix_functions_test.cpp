#include "errors/map_error.hpp"

#include "connected_cluster.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using test_node::carried_fault;
using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::api::test_support::wire;

std::vector<std::string> listed(const char ** aliases, std::size_t count)
{
    return {aliases, aliases + count};
}

void store_prefixed(connected_cluster & c)
{
    for (int i = 1; i <= 10; ++i)
        ASSERT_EQ(yvo_int_put(c.handle, ("pfx." + std::to_string(i)).c_str(), i, 0), yvo_e_ok);
    ASSERT_EQ(yvo_blob_put(c.handle, "other", "x", 1, 0), yvo_e_ok);
}

TEST(prefix_functions, listing_and_counts_over_three_nodes)
{
    connected_cluster c{3};
    store_prefixed(c);

    const char ** aliases = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(yvo_prefix_get(c.handle, "pfx.", 3, &aliases, &count), yvo_e_ok);
    EXPECT_EQ(listed(aliases, count), (std::vector<std::string>{"pfx.1", "pfx.10", "pfx.2"}));
    yvo_release(c.handle, aliases);

    ASSERT_EQ(yvo_prefix_get(c.handle, "pfx.", 100, &aliases, &count), yvo_e_ok);
    EXPECT_EQ(count, 10u);
    yvo_release(c.handle, aliases);

    std::size_t counted = 0;
    EXPECT_EQ(yvo_prefix_count(c.handle, "pfx.", &counted), yvo_e_ok);
    EXPECT_EQ(counted, 10u);
    EXPECT_EQ(yvo_prefix_approximate_count(c.handle, "pfx.", &counted), yvo_e_ok);
    EXPECT_EQ(counted, 10u);
    EXPECT_EQ(yvo_prefix_count(c.handle, "nothing", &counted), yvo_e_ok);
    EXPECT_EQ(counted, 0u);

    // Nothing matching: no node has a match, so none is found at all.
    aliases = reinterpret_cast<const char **>(&count);
    EXPECT_EQ(yvo_prefix_get(c.handle, "zzz", 3, &aliases, &count), yvo_e_alias_not_found);
    EXPECT_EQ(aliases, nullptr);
    EXPECT_EQ(count, 0u);

    // A node refusing fails the whole listing.
    c.carried_fault(1, carried_fault::status, 1, client::map_error(yvo_e_access_denied));
    EXPECT_EQ(yvo_prefix_get(c.handle, "pfx.", 3, &aliases, &count), yvo_e_access_denied);
    EXPECT_EQ(aliases, nullptr);
}

TEST(prefix_functions, one_node_wire_bytes)
{
    connected_cluster c{1};
    store_prefixed(c);
    const char ** aliases = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(yvo_prefix_get(c.handle, "pfx.", 3, &aliases, &count), yvo_e_ok);
    EXPECT_EQ(listed(aliases, count), (std::vector<std::string>{"pfx.1", "pfx.10", "pfx.2"}));
    const auto sent = c.sent(10);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload,
              wire({0x0A, 0x00, 0x00, 0x04, 0x70, 0x66, 0x78, 0x2E, 0x01, 0x00, 0x03, 0x04}));
    EXPECT_EQ(sent[0].carrier_type, 0);
    EXPECT_EQ(yvo_prefix_get(c.handle, "zzz", 3, &aliases, &count), yvo_e_alias_not_found);
}

// Every node gets the same count request: the prefix without its zero,
// affix type 1, the handle's max cardinality (100 003: A3 8D 06), the flag
// false, then approximate.
TEST(prefix_functions, count_wire_bytes_on_every_node)
{
    connected_cluster c{3};
    store_prefixed(c);
    const auto count_payload = [](std::uint8_t approximate) {
        return wire(
            {0x0F, 0x00, 0x00, 0x04, 0x70, 0x66, 0x78, 0x2E, 0x01, 0xA3, 0x8D, 0x06, 0x04, approximate});
    };
    const auto expect_sent = [&c](std::size_t from, const std::string & payload) {
        const auto sent = c.sent(15);
        ASSERT_EQ(sent.size(), from + 3);
        for (std::size_t i = from; i < sent.size(); ++i)
            EXPECT_EQ(sent[i].payload, payload);
    };
    std::size_t counted = 0;
    ASSERT_EQ(yvo_prefix_count(c.handle, "pfx.", &counted), yvo_e_ok);
    expect_sent(0, count_payload(0x04));
    ASSERT_EQ(yvo_prefix_approximate_count(c.handle, "pfx.", &counted), yvo_e_ok);
    expect_sent(3, count_payload(0x80));
}

TEST(prefix_functions, approximate_counts_divide_by_the_copies)
{
    for (const std::uint64_t factor : {0u, 3u}) {
        SCOPED_TRACE(factor);
        test_node::cluster nodes{{.nodes = 2}};
        test_node::system_values values;
        values.replication_factor = factor;
        nodes.set_system_values(values);
        open_handle handle;
        ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(yvo_int_put(handle, ("p" + std::to_string(i)).c_str(), i, 0), yvo_e_ok);
        std::size_t counted = 0;
        ASSERT_EQ(yvo_prefix_approximate_count(handle, "p", &counted), yvo_e_ok);
        EXPECT_EQ(counted, factor == 0 ? 10u : 3u);
        ASSERT_EQ(yvo_prefix_count(handle, "p", &counted), yvo_e_ok);
        EXPECT_EQ(counted, 10u);
    }
}

// Counts summed over the nodes fail when the sum passes 2^64 - 1: three
// nodes reporting 2^63 each do not make a count of 2^63.
TEST(prefix_functions, counts_past_two_to_the_64_fail_with_an_overflow)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "e1", "x", 1, yvo_never_expires), yvo_e_ok);
    ASSERT_EQ(yvo_attach_tag(c.handle, "e1", "t1"), yvo_e_ok);
    using count_function = yvo_error_t (*)(yvo_handle_t, const char *, size_t *);
    const std::pair<count_function, const char *> counts[] = {
        {&yvo_prefix_count, "e"},
        {&yvo_prefix_approximate_count, "e"},
        {&yvo_get_tagged_count, "t1"},
        {&yvo_get_tagged_approximate_count, "t1"},
    };
    for (const std::uint64_t figure : {std::uint64_t{1} << 63, std::uint64_t{1} << 62}) {
        c.nodes.change_faults([&](test_node::fault_switches & f) {
            for (auto & node : f.nodes)
                node.affix_count = figure;
        });
        for (std::size_t i = 0; i < std::size(counts); ++i) {
            SCOPED_TRACE(i);
            std::size_t count = 7;
            const yvo_error_t code = counts[i].first(c.handle, counts[i].second, &count);
            if (figure == std::uint64_t{1} << 63) {
                EXPECT_EQ(code, yvo_e_overflow);
                EXPECT_EQ(count, 0u);
            } else {
                EXPECT_EQ(code, yvo_e_ok);
                EXPECT_EQ(count, 3 * figure);
            }
        }
    }
}

TEST(prefix_functions, argument_checks)
{
    connected_cluster c{1};
    const char ** aliases = nullptr;
    std::size_t count = 7;
    EXPECT_EQ(yvo_prefix_get(c.handle, "p", 0, &aliases, &count), yvo_e_invalid_argument);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(yvo_prefix_get(c.handle, "p", 3, nullptr, &count), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_prefix_get: Got NULL aliases output parameter");
    const std::string too_long(1025, 'p');
    EXPECT_EQ(yvo_prefix_count(c.handle, too_long.c_str(), &count), yvo_e_alias_too_long);
    EXPECT_EQ(last_error(c.handle).second, "at prefix_count: Got too big prefix (max 1024 characters)");
    EXPECT_EQ(yvo_prefix_approximate_count(c.handle, "p", nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second, "at prefix_count: Got NULL result count output parameter");
    // Reserved-looking prefixes are fine.
    EXPECT_EQ(yvo_prefix_get(c.handle, "..", 3, &aliases, &count), yvo_e_alias_not_found);
    EXPECT_EQ(yvo_prefix_count(nullptr, "p", &count), yvo_e_invalid_handle);
}

} // namespace YVO_FILE_ID
