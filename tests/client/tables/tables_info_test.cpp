// Tables info, expiry and creation against the test cluster, with the node
// misbehaving in the ways the grouped runs must catch.

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/tables/tables_info.hpp"
#include "client/tables/ts_alter.hpp"
#include "client/tables/ts_create.hpp"
#include "client/tables/ts_shards.hpp"
#include "errors/api_exception.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "serialization/protocol/ts/create_table.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using test_node::cluster;
using test_node::connected_handle;
using test_node::fault;

const yvo_ts_column_info_t columns[] = {
    {"$timestamp", yvo_ts_column_timestamp}, {"x", yvo_ts_column_double}, {"y", yvo_ts_column_int64}};

struct three_nodes : ::testing::Test
{
    cluster nodes{{.nodes = 3}};
    connected_handle handle{nodes, 1000};

    void SetUp() override
    {
        for (const char * name : {"a", "b", "c", "d"})
            ASSERT_EQ(client::ts_create(*handle, make_alias(name), std::chrono::milliseconds{1000},
                                        std::chrono::seconds{0}, std::span{columns}, false),
                      yvo_e_ok);
    }

    tl::expected<client::table_infos, yvo_error_t> tables_info(const std::vector<alias<>> & tables)
    {
        client::transaction_token token;
        EXPECT_EQ(token.initialize(*handle, tables.front().id, client::ring_mapping::cached,
                                   client::uuid_generation::none),
                  yvo_e_ok);
        return client::ts_get_tables_info(*handle, token, tables);
    }

    // Every node answers its next list of requests with `kind`.
    void fault_all(fault kind)
    {
        for (std::size_t node = 0; node < nodes.size(); ++node)
            nodes.set_fault(node, kind, 1);
    }
};

const std::vector<alias<>> abcd{make_alias("a"), make_alias("b"), make_alias("c"), make_alias("d"),
                                make_alias("a")};

TEST_F(three_nodes, tables_info_in_the_callers_order)
{
    const auto infos = tables_info(abcd);
    ASSERT_TRUE(infos.has_value()) << std::hex << infos.error();
    ASSERT_EQ(infos->size(), 5u);
    for (const auto & info : *infos) {
        EXPECT_EQ(info.shard_size, 1000u);
        ASSERT_EQ(info.columns.size(), 2u);
        EXPECT_EQ(info.columns.at("y").index, 1u);
        EXPECT_EQ(info.columns.at("y").type, kernel::column_type::int64);
    }
    const auto missing = tables_info({make_alias("a"), make_alias("nope")});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), yvo_e_alias_not_found);
}

// Whatever a node does wrong, the call fails: it never succeeds with
// default schemas.
TEST_F(three_nodes, misbehaving_nodes_fail_the_call)
{
    struct misbehaviour
    {
        const char * what;
        std::function<void(three_nodes &)> apply;
        yvo_error_t expected;
    };
    const std::vector<misbehaviour> cases{
        {"one reply alone", [](three_nodes & t) { t.fault_all(fault::single_reply); }, yvo_e_invalid_reply},
        {"one reply too many", [](three_nodes & t) { t.fault_all(fault::long_reply); }, yvo_e_invalid_reply},
        {"one reply too few", [](three_nodes & t) { t.fault_all(fault::short_reply); }, yvo_e_invalid_reply},
        {"truncated schema",
         [](three_nodes & t) {
             t.nodes.change_faults([](test_node::fault_switches & f) {
                 for (auto & n : f.nodes)
                     n.truncate_table_content = true;
             });
         },
         yvo_e_invalid_reply},
        {"failed result at position 2",
         [](three_nodes & t) {
             t.nodes.change_faults([](test_node::fault_switches & f) {
                 for (auto & n : f.nodes) {
                     n.table_failure_position = 2;
                     n.table_failure = yvo_e_internal_remote;
                 }
             });
         },
         yvo_e_internal_remote},
    };
    for (const auto & c : cases) {
        c.apply(*this);
        const auto infos = tables_info(abcd);
        ASSERT_FALSE(infos.has_value()) << c.what;
        EXPECT_EQ(infos.error(), c.expected) << c.what;
        nodes.change_faults([](test_node::fault_switches & f) {
            for (auto & n : f.nodes)
                n = {};
        });
        ASSERT_TRUE(tables_info(abcd).has_value()) << c.what;
    }
}

TEST_F(three_nodes, a_node_that_never_answers_is_cancelled)
{
    nodes.set_fault(1, fault::delay, 1, std::chrono::milliseconds{60'000});
    const auto infos = tables_info(abcd);
    ASSERT_FALSE(infos.has_value());
}

// A node that refuses an expiry makes the expiry fail.
TEST_F(three_nodes, expiry_refused_by_one_node_fails)
{
    nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes[2].table_failure_position = 0;
        f.nodes[2].table_failure = yvo_e_internal_remote;
    });
    EXPECT_EQ(client::ts_expire_by_size(*handle, make_alias("a"), 30), yvo_e_internal_remote);
}

TEST_F(three_nodes, existing_table_under_if_not_exists)
{
    EXPECT_EQ(client::ts_create(*handle, make_alias("a"), std::chrono::milliseconds{1000},
                                std::chrono::seconds{0}, std::span{columns}, true),
              yvo_e_ok);
    EXPECT_EQ(client::ts_create(*handle, make_alias("a"), std::chrono::milliseconds{1000},
                                std::chrono::seconds{0}, std::span{columns}, false),
              yvo_e_alias_already_exists);
}

// A change of the time to live or of the columns goes past the handle's
// schema cache: the next cached read sees the table as it now is.
TEST_F(three_nodes, alterations_reset_the_cached_schema)
{
    const auto a = make_alias("a");
    const auto [before, read] = handle->ts_get_table_info(a, client::read_from_cache::yes);
    ASSERT_EQ(read, yvo_e_ok);
    EXPECT_EQ(before->ttl.count(), 0);
    ASSERT_EQ(client::ts_set_ttl(*handle, a, std::chrono::seconds{120}, nullptr).code, yvo_e_ok);
    const auto [after, again] = handle->ts_get_table_info(a, client::read_from_cache::yes);
    ASSERT_EQ(again, yvo_e_ok);
    EXPECT_EQ(after->ttl.count(), 120);

    const yvo_ts_column_info_t added[] = {{"z", yvo_ts_column_blob}};
    ASSERT_EQ(client::ts_insert_columns(*handle, a, std::span{added}), yvo_e_ok);
    const auto [widened, third] = handle->ts_get_table_info(a, client::read_from_cache::yes);
    ASSERT_EQ(third, yvo_e_ok);
    EXPECT_EQ(widened->columns.size(), 3u);
}

TEST_F(three_nodes, aggregated_table_creates_its_bucket)
{
    kernel::ts_aggregated definition;
    definition.window_size = std::uint64_t{10};
    definition.hop_size = std::uint64_t{5};
    const auto table = make_alias("agg");
    ASSERT_EQ(client::ts_create(*handle, table, std::chrono::seconds{0}, {}, false, definition).code,
              yvo_e_ok);
    EXPECT_TRUE(nodes.tables().has_bucket("..ts.agg.bkt.000000000000000000"));
    // An existing bucket is not forgiven.
    EXPECT_EQ(client::ts_create(*handle, table, std::chrono::seconds{0}, {}, true, definition).code,
              yvo_e_alias_already_exists);
    EXPECT_EQ(client::aggregated_table_bucket_alias(table, std::chrono::seconds{3600}).name,
              "..ts.agg.bkt.000000000000000000.shrd.9223372036854775807.ttl.000000000000003600");
}

// A node that names another owner is asked again, up to the request
// builder's three attempts; the third wrong answer fails the call.
TEST_F(three_nodes, single_requests_follow_a_wrong_node_answer)
{
    const auto wrong_node = [this](std::uint32_t times) {
        nodes.change_faults([times](test_node::fault_switches & f) {
            for (auto & n : f.nodes)
                n.wrong_node_times = times;
        });
    };
    wrong_node(2);
    const auto [schema, read] = handle->ts_get_table_info(make_alias("a"), client::read_from_cache::no);
    EXPECT_EQ(read, yvo_e_ok);
    EXPECT_EQ(schema->columns.size(), 2u);

    wrong_node(3);
    const auto [none, refused] = handle->ts_get_table_info(make_alias("a"), client::read_from_cache::no);
    EXPECT_EQ(refused, yvo_e_unstable_cluster) << std::hex << refused;
    wrong_node(0);
}

// A creation runs once. On a plain link a node's word that another node
// owns the table may be an earlier answer played back after it made the
// table: when the ring still names that node the owner, the request is not
// sent again. The creation sends it once more itself and judges that answer
// by the definition it finds; a second such word leaves it saying that the
// table may have been created (here it was not: the node answered from a
// stale view of the ring).
TEST_F(three_nodes, a_creation_is_not_sent_again_to_the_node_that_disowned_it)
{
    const auto creations_after = [this](std::size_t sent_before) {
        const auto log = nodes.requests();
        std::size_t creations = 0;
        for (auto at = log.begin() + static_cast<std::ptrdiff_t>(sent_before); at != log.end(); ++at)
            creations += at->message == protocol::ts::create_root::number ? 1 : 0;
        return creations;
    };
    for (const std::uint32_t disowned : {1u, 2u}) {
        SCOPED_TRACE(disowned);
        nodes.change_faults([disowned](test_node::fault_switches & f) {
            for (auto & n : f.nodes)
                n.wrong_node_times = disowned;
        });
        const auto created = make_alias(disowned == 1 ? "w1" : "w2");
        const auto sent_before = nodes.requests().size();
        std::string refusal;
        try {
            EXPECT_EQ(client::ts_create(*handle, created, std::chrono::milliseconds{1000},
                                        std::chrono::seconds{0}, std::span{columns}, false),
                      yvo_e_ok);
        } catch (const api_exception & e) {
            EXPECT_EQ(e.code(), yvo_e_partial_failure);
            refusal = e.what();
        }
        EXPECT_EQ(creations_after(sent_before), 2u);
        nodes.change_faults([](test_node::fault_switches & f) {
            for (auto & n : f.nodes)
                n.wrong_node_times = 0;
        });
        const auto found = tables_info({created});
        if (disowned == 1) {
            EXPECT_TRUE(refusal.empty()) << refusal;
            EXPECT_TRUE(found.has_value());
            continue;
        }
        EXPECT_NE(refusal.find("the table may have been created"), std::string::npos) << refusal;
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(found.error(), yvo_e_alias_not_found);
    }
}

} // namespace YVO_FILE_ID
