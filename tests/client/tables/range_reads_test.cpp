// Range reads from the test cluster: buckets of several nodes merged by base
// time, point times in canonical form, and replies that must not be skipped.

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/tables/ts_create.hpp"
#include "client/tables/ts_ranges.hpp"
#include "client/tables/ts_timestamps.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "node/wire_bytes.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using test_node::cluster;
using test_node::connected_handle;
using test_node::varint;
using test_node::word;

// One double bucket as a node writes it: shard size, base time, the offsets
// and the values, each list a count and 8 bytes an item.
std::string double_bucket(std::int64_t base_ms, std::vector<std::int64_t> offsets, std::vector<double> values)
{
    std::string out = varint(1000) + varint(static_cast<std::uint64_t>(base_ms)) + varint(offsets.size());
    for (auto offset : offsets)
        out += word(static_cast<std::uint64_t>(offset));
    out += varint(values.size());
    for (auto value : values)
        out += word(std::bit_cast<std::uint64_t>(value));
    return out;
}

// A double payload set (kind 1) of the given buckets.
std::string double_set(std::vector<std::string> buckets)
{
    std::string out = std::string{char(1)} + varint(buckets.size());
    for (const auto & bucket : buckets)
        out += bucket;
    return out;
}

struct range_reads : ::testing::Test
{
    cluster nodes{{.nodes = 3}};
    connected_handle handle{nodes, 1000};
    client::transaction_token token;

    void SetUp() override
    {
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"x", yvo_ts_column_double}};
        ASSERT_EQ(client::ts_create(*handle, make_alias("t"), std::chrono::milliseconds{1000},
                                    std::chrono::seconds{0}, std::span{columns}, false),
                  yvo_e_ok);
        ASSERT_EQ(token.initialize(*handle, make_alias("t").id, client::ring_mapping::cached,
                                   client::uuid_generation::none),
                  yvo_e_ok);
    }

    yvo_error_t read(client::range_points<double> & points)
    {
        return client::ts_get_ranges(*handle, points, token, make_alias("t"), "x",
                                     time::interval_list{{{0, 0}, {10, 0}}});
    }
};

TEST_F(range_reads, buckets_of_several_nodes_in_base_time_order)
{
    nodes.tables().set_range_reply(0, "t", double_set({double_bucket(2000, {0}, {2.0})}));
    nodes.tables().set_range_reply(2, "t", double_set({double_bucket(1000, {0, 5}, {1.0, 1.5})}));
    client::range_points<double> points;
    ASSERT_EQ(read(points), yvo_e_ok);
    EXPECT_EQ(points.values, (column_vector<double>{1.0, 1.5, 2.0}));
    EXPECT_EQ(points.timestamps.front(), (yvo::timespec{1, 0}));
    EXPECT_EQ(points.timestamps[1], (yvo::timespec{1, 5}));
}

TEST_F(range_reads, empty_ranges_and_wrong_types)
{
    client::range_points<double> points;
    EXPECT_EQ(client::ts_get_ranges(*handle, points, token, make_alias("t"), "x", {}), yvo_e_ok);
    EXPECT_TRUE(points.values.empty());
    client::range_points<std::int64_t> integers;
    EXPECT_EQ(client::ts_get_ranges(*handle, integers, token, make_alias("t"), "x",
                                    time::interval_list{{{0, 0}, {1, 0}}}),
              yvo_e_incompatible_type);
    EXPECT_EQ(client::ts_get_ranges(*handle, points, token, make_alias("t"), "nope",
                                    time::interval_list{{{0, 0}, {1, 0}}}),
              yvo_e_column_not_found);
}

TEST_F(range_reads, a_reply_that_cannot_be_used_fails_the_read)
{
    const std::vector<std::string> unusable{
        // Integers where doubles were asked.
        std::string{char(2)} + varint(0),
        // Cut short.
        double_set({double_bucket(1000, {0}, {1.0})}).substr(0, 8),
    };
    for (const auto & reply : unusable) {
        nodes.tables().set_range_reply(1, "t", reply);
        client::range_points<double> points;
        points.values.push_back(42.0);
        EXPECT_EQ(read(points), yvo_e_invalid_reply);
        EXPECT_EQ(points.values.size(), 1u) << "the output is left as it was";
    }
}

TEST_F(range_reads, timestamps_of_every_node_ascending_with_duplicates)
{
    nodes.tables().set_timestamps(0, "t", {{10, 5}, {3, 0}, {-1, 500'000'000}});
    nodes.tables().set_timestamps(1, "t", {{10, 5}});
    client::timestamp_set out{yvo::timespec{4, 0}};
    const time::interval_list ranges{{{0, 0}, {20, 0}}};
    ASSERT_EQ(client::ts_get_timestamps(*handle, out, token, make_alias("t"), {}, ranges), yvo_e_ok);
    EXPECT_EQ(std::vector<yvo::timespec>(out.begin(), out.end()),
              (std::vector<yvo::timespec>{{-1, 500'000'000}, {3, 0}, {4, 0}, {10, 5}, {10, 5}}));

    client::column_names unknown;
    unknown.insert(slice{std::string_view{"nope"}});
    EXPECT_EQ(client::ts_get_timestamps(*handle, out, token, make_alias("t"), unknown, ranges),
              yvo_e_column_not_found);

    nodes.change_faults([](test_node::fault_switches & f) { f.nodes[2].truncate_table_content = true; });
    nodes.tables().set_timestamps(2, "t", {{1, 0}});
    EXPECT_EQ(client::ts_get_timestamps(*handle, out, token, make_alias("t"), {}, ranges),
              yvo_e_invalid_reply);
    EXPECT_EQ(out.size(), 5u);
}

} // namespace YVO_FILE_ID
