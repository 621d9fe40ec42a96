#include "client/entries/disk_usage.hpp"
#include "client/requests/transaction_token.hpp"
#include "node/connected_handle.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace yvo::client {
namespace YVO_FILE_ID {

using test_node::cluster;
using test_node::connected_handle;

void set_usage(cluster & nodes, std::size_t node, const std::string & table, std::uint64_t usage)
{
    nodes.entries(node).with_contents([&](auto & store) { store.disk_usage[table] = usage; });
}

transaction_token ring_token(connected_handle & client)
{
    transaction_token token;
    EXPECT_EQ(token.initialize(*client, yvo::id{}, ring_mapping::cached, uuid_generation::none), yvo_e_ok);
    return token;
}

TEST(disk_usage_end_to_end, sums_every_node)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    set_usage(nodes, 0, "t", 5);
    set_usage(nodes, 1, "t", 7);
    const auto total = ts_disk_usage(*client, make_alias("t"), ring_token(client));
    ASSERT_TRUE(total.has_value());
    EXPECT_EQ(*total, 12u);
    // A table no node lists takes no space.
    EXPECT_EQ(ts_disk_usage(*client, make_alias("other"), ring_token(client)).value_or(1), 0u);
}

TEST(disk_usage_end_to_end, a_sum_past_the_largest_value_fails_instead_of_wrapping)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    set_usage(nodes, 0, "t", std::numeric_limits<std::uint64_t>::max() - 1);
    set_usage(nodes, 2, "t", 2);
    const auto total = ts_disk_usage(*client, make_alias("t"), ring_token(client));
    ASSERT_FALSE(total.has_value());
    EXPECT_EQ(total.error(), yvo_e_overflow);
}

TEST(disk_usage_end_to_end, replies_that_do_not_decode_fail)
{
    cluster nodes{{.nodes = 1}};
    connected_handle client{nodes};
    set_usage(nodes, 0, "t", 300);
    // The skipped byte alone, then a varint cut short.
    for (const std::size_t limit : {std::size_t{1}, std::size_t{2}, std::size_t{0}}) {
        nodes.change_faults([&](test_node::fault_switches & f) { f.nodes.at(0).content_limit = limit; });
        const auto total = ts_disk_usage(*client, make_alias("t"), ring_token(client));
        ASSERT_FALSE(total.has_value()) << limit;
        EXPECT_EQ(total.error(), yvo_e_invalid_reply) << limit;
    }
    nodes.change_faults(
        [&](test_node::fault_switches & f) { f.nodes.at(0).content_limit = static_cast<std::size_t>(-1); });
    EXPECT_EQ(ts_disk_usage(*client, make_alias("t"), ring_token(client)).value_or(0), 300u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
