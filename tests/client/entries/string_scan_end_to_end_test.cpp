#include "client/entries/blob_scan.hpp"
#include "client/entries/strings.hpp"
#include "node/connected_handle.hpp"
#include "serialization/protocol/string_scan.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace yvo::client {
namespace YVO_FILE_ID {

using protocol::blob::pattern_type;
using test_node::cluster;
using test_node::connected_handle;

constexpr std::uint16_t string_scan_number = 165;

std::string golden(std::initializer_list<std::uint8_t> bytes)
{
    return {bytes.begin(), bytes.end()};
}

boost::asio::const_buffer bytes(const std::string & text)
{
    return {text.data(), text.size()};
}

void store_strings(cluster & nodes, std::size_t node,
                   const std::vector<std::pair<std::string, std::string>> & items)
{
    nodes.entries(node).with_contents([&](auto & store) {
        for (const auto & [alias, content] : items) {
            store.entries[alias].type = 12;
            store.entries[alias].bytes = content;
        }
    });
}

std::vector<test_node::logged_request> scans(const cluster & nodes)
{
    std::vector<test_node::logged_request> out;
    for (const auto & entry : nodes.requests())
        if (entry.message == string_scan_number) out.push_back(entry);
    return out;
}

std::set<std::string> aliases_of(aliases_list & list)
{
    std::set<std::string> out;
    for (std::size_t i = 0; i < list.size(); ++i)
        out.emplace(list.get_pointers()[i]);
    return out;
}

TEST(string_scan_end_to_end, message_bytes)
{
    // A plain pattern "ab" with 10 wanted.
    auto [error, payload, owner] = protocol::serialize_as_payload(protocol::string::scan{bytes("ab"), 10, 0});
    ASSERT_FALSE(error);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(payload.data), payload.size),
              golden({0xA5, 0x00, 0x00, 0x02, 0x61, 0x62, 0x0A, 0x00}));
    // A regular expression, an empty pattern and a count of -1 (ten bytes).
    auto [error2, payload2, owner2] =
        protocol::serialize_as_payload(protocol::string::scan{{}, ~std::uint64_t{0}, 1});
    ASSERT_FALSE(error2);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char *>(payload2.data), payload2.size),
        golden({0xA5, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01}));
}

TEST(string_scan_end_to_end, walks_every_node_in_order_and_keeps_only_strings)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    store_strings(nodes, 0, {{"s0", "a needle"}});
    store_strings(nodes, 2, {{"s2", "needle too"}, {"s2b", "hay"}});
    // A blob with the same content is no string.
    nodes.entries(1).with_contents([](auto & store) {
        store.entries["b1"].type = 0;
        store.entries["b1"].bytes = "needle";
    });

    aliases_list found;
    ASSERT_EQ(string_scan(*client, bytes("needle"), pattern_type::plain, 10, found), yvo_e_ok);
    EXPECT_EQ(aliases_of(found), (std::set<std::string>{"s0", "s2"}));
    const auto sent = scans(nodes);
    ASSERT_EQ(sent.size(), 3u);
    // The count still wanted goes down as nodes answer.
    EXPECT_EQ(sent[0].payload, golden({0xA5, 0, 0, 6, 'n', 'e', 'e', 'd', 'l', 'e', 10, 0}));
    EXPECT_EQ(sent[2].payload, golden({0xA5, 0, 0, 6, 'n', 'e', 'e', 'd', 'l', 'e', 9, 0}));
    // Every alias handed out is zero-terminated, whichever node sent it.
    for (const auto & entry : found.entries())
        EXPECT_EQ(entry.alias.data()[entry.alias.size() - 1], 0);

    aliases_list regex;
    ASSERT_EQ(string_scan(*client, bytes("^ha+y$"), pattern_type::regex, 10, regex), yvo_e_ok);
    EXPECT_EQ(aliases_of(regex), (std::set<std::string>{"s2b"}));
}

TEST(string_scan_end_to_end, counts_limits_and_misses)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    store_strings(nodes, 0, {{"x1", "k"}, {"x2", "k"}, {"x3", "k"}});
    store_strings(nodes, 1, {{"y1", "k"}});

    // Three wanted, three found on the first node: nobody else is asked.
    aliases_list three;
    ASSERT_EQ(string_scan(*client, bytes("k"), pattern_type::plain, 3, three), yvo_e_ok);
    EXPECT_EQ(three.size(), 3u);
    EXPECT_EQ(scans(nodes).size(), 1u);

    // A count of 0 still asks the first node, with that count, and no other.
    aliases_list none;
    EXPECT_EQ(string_scan(*client, bytes("k"), pattern_type::plain, 0, none), yvo_e_alias_not_found);
    EXPECT_EQ(scans(nodes).size(), 2u);

    // No match anywhere: every node asked, nothing found.
    aliases_list missing;
    EXPECT_EQ(string_scan(*client, bytes("zzz"), pattern_type::plain, 10, missing), yvo_e_alias_not_found);
    EXPECT_TRUE(missing.empty());
    EXPECT_EQ(scans(nodes).size(), 5u);

    // The list must be empty on entry.
    EXPECT_EQ(string_scan(*client, bytes("k"), pattern_type::plain, 10, three), yvo_e_invalid_argument);
    EXPECT_EQ(scans(nodes).size(), 5u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
