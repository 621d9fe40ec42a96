#include "client/handle/node_client_base.hpp"
#include "errors/kernel_error.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "node/test_node.hpp"

#include "client/support/loopback_requests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using kernel::column_type;

std::string_view text(boost::asio::const_buffer range)
{
    return {static_cast<const char *>(range.data()), range.size()};
}

boost::asio::const_buffer range(std::string_view text)
{
    return {text.data(), text.size()};
}

// A handle connected to a loopback cluster of three nodes that store tables.
class table_schema_end_to_end : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        kernel::ts_root schema;
        schema.shard_size = std::chrono::milliseconds{3'600'000};
        schema.ttl = std::chrono::seconds{86'400};
        schema.columns = {{range("px"), column_type::double_, 0, {}},
                          {range("venue"), column_type::symbol, 1, range("venues")}};
        nodes.tables().put("trades", schema);
        nodes.tables().put_record("hollow", {});

        handle.set_request_sender(std::make_unique<test_support::loopback_requests>());
        // The handle learns the ring only: the test nodes do not answer the
        // cluster-settings questions that a full connection asks next.
        endpoint_set seeds;
        for (std::size_t node = 0; node < nodes.size(); ++node)
            seeds.insert(nodes.endpoint(node));
        const std::unique_lock lock{handle.ring().mutex};
        const yvo_error_t connected = handle.ring().connect(seeds);
        ASSERT_FALSE(is_failure(connected)) << std::hex << connected;
    }

    // Carrier requests the nodes received.
    std::size_t carried() const
    {
        const auto log = nodes.requests();
        return static_cast<std::size_t>(
            std::count_if(log.begin(), log.end(), [](const auto & request) { return request.kind == 8; }));
    }

    test_node::cluster nodes{test_node::cluster_options{3, 0}};
    node_client_base handle{10'000, 0, 1 << 20, 1 << 20, 1'000, 1'000};
    const yvo::alias<> trades = make_alias("trades");
};

TEST_F(table_schema_end_to_end, a_lookup_within_the_ttl_sends_nothing)
{
    const std::size_t before = carried();
    const auto [schema, error] = handle.ts_get_table_info(trades, read_from_cache::yes);
    ASSERT_EQ(error, yvo_e_ok);
    EXPECT_EQ(schema->shard_size.count(), 3'600'000);
    EXPECT_EQ(schema->ttl.count(), 86'400);
    ASSERT_EQ(schema->columns.size(), 2u);
    EXPECT_EQ(text(schema->columns[1].name), "venue");
    EXPECT_EQ(text(schema->columns[1].symtable), "venues");
    EXPECT_EQ(carried(), before + 1);

    EXPECT_EQ(handle.ts_get_table_info(trades, read_from_cache::yes).second, yvo_e_ok);
    const auto venue = handle.ts_get_column_info(trades, "venue");
    EXPECT_EQ(venue.type, column_type::symbol);
    EXPECT_EQ(venue.symtable, "venues");
    EXPECT_EQ(carried(), before + 1);
}

TEST_F(table_schema_end_to_end, not_reading_from_cache_always_sends)
{
    const std::size_t before = carried();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(handle.ts_get_table_info(trades, read_from_cache::no).second, yvo_e_ok);
    EXPECT_EQ(carried(), before + 3);
}

TEST_F(table_schema_end_to_end, an_empty_reply_is_invalid_and_nothing_is_cached)
{
    const auto hollow = make_alias("hollow");
    EXPECT_EQ(handle.ts_get_table_info(hollow, read_from_cache::yes).second, yvo_e_invalid_reply);
    EXPECT_FALSE(handle.table_cache().get_table(hollow.id, false));
}

TEST_F(table_schema_end_to_end, an_unknown_table_is_the_nodes_failure)
{
    const auto missing = make_alias("missing");
    const auto [schema, error] = handle.ts_get_table_info(missing, read_from_cache::yes);
    EXPECT_EQ(error,
              map_error(kernel::make_error_code(kernel::error::not_found), yvo_e_origin_system_remote));
    EXPECT_FALSE(handle.table_cache().get_table(missing.id, false));
}

} // namespace YVO_FILE_ID
