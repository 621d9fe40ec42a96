#include "client/handle/node_client_base.hpp"

#include "client/support/fake_cluster.hpp"
#include "client/support/fake_schema_node.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;

std::string_view text(boost::asio::const_buffer range)
{
    return {static_cast<const char *>(range.data()), range.size()};
}

// The client handle itself, connected to a simulated ring whose nodes serve
// table schemas through the handle's request sender.
struct connected_handle
{
    test_support::simulated_ring cluster{3};
    test_support::schema_tables tables;
    test_support::scripted_requests * requests = nullptr;
    node_client_base handle{60'000, 0, 1 << 20, 1 << 20, 1'000, 1'000};

    connected_handle()
    {
        auto sender = std::make_unique<test_support::scripted_requests>();
        sender->answer = [this](const auto & endpoint, const auto & request, auto & reply) {
            return tables.answer(cluster, endpoint, request, reply);
        };
        requests = sender.get();
        handle.set_request_sender(std::move(sender));
        endpoint_set seeds;
        seeds.insert(cluster.nodes[0].endpoint);
        EXPECT_EQ(handle.connect(seeds), yvo_e_ok);
    }

    std::size_t schema_requests() const { return tables.served; }
};

const yvo::alias<> trades = make_alias("trades");

TEST(node_client_tables, a_lookup_within_the_ttl_sends_nothing)
{
    connected_handle client;
    const auto [first, error] = client.handle.ts_get_table_info(trades, read_from_cache::yes);
    ASSERT_EQ(error, yvo_e_ok);
    EXPECT_EQ(text(first->columns[1].symtable), "sym_t");
    const auto [second, again] = client.handle.ts_get_table_info(trades, read_from_cache::yes);
    EXPECT_EQ(again, yvo_e_ok);
    EXPECT_EQ(client.schema_requests(), 1u);
    EXPECT_EQ(client.handle.ts_get_column_info(trades, "px").index, 0u);
    EXPECT_EQ(client.schema_requests(), 1u);
}

TEST(node_client_tables, not_reading_from_cache_always_sends)
{
    connected_handle client;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(client.handle.ts_get_table_info(trades, read_from_cache::no).second, yvo_e_ok);
    }
    EXPECT_EQ(client.schema_requests(), 3u);
    EXPECT_EQ(client.handle.ts_remove_table_from_cache(trades), yvo_e_ok);
    EXPECT_FALSE(client.handle.table_cache().get_table(trades.id, false));
}

TEST(node_client_tables, an_empty_reply_caches_nothing)
{
    connected_handle client;
    const auto empty = make_alias("empty");
    EXPECT_EQ(client.handle.ts_get_table_info(empty, read_from_cache::yes).second, yvo_e_invalid_reply);
    EXPECT_FALSE(client.handle.table_cache().get_table(empty.id, false));
}

TEST(node_client_tables, without_ring_nor_seeds_nothing_is_sent)
{
    node_client_base handle{60'000, 0, 1 << 20, 1 << 20, 1'000, 1'000};
    EXPECT_EQ(handle.ts_get_table_info(trades, read_from_cache::yes).second, yvo_e_not_connected);
    EXPECT_EQ(handle.ts_get_column_info(trades, "px").error, yvo_e_not_connected);
}

} // namespace YVO_FILE_ID
