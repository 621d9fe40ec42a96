// The aggregation policy against the test cluster: each node of a three-node
// ring answers the batch's request with its partial results, the policy
// queues the replies, merges them and turns them into result columns.

#include "client/tables/ordered_batch.hpp"
#include "errors/chord_error.hpp"
#include "language/parse/reserved.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/select/select_agg_policy.hpp"
#include "query/statement/init_transaction.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

boost::asio::const_buffer text(std::string_view value)
{
    return {value.data(), value.size()};
}

kernel::ts_root one_column_table()
{
    kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{3'600'000};
    schema.columns = {{text("x"), kernel::column_type::int64, 0, {}}};
    return schema;
}

native_function timestamp_of(aggregation_type type)
{
    return {type, reserved::identifier::timestamp};
}

struct aggregating_cluster
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    prerequest prepared;
    yvo::alias<> alias = make_alias("t");
    table_info table;
    group_clause::key_columns group_by;

    aggregating_cluster()
    {
        prepared.statement_kind = statement_kind::select;
        EXPECT_EQ((init_transaction{*handle, prepared}.execute()), yvo_e_ok);
        nodes.tables().put("t", one_column_table());
        table.alias = alias;
        const kernel::column_info stamps{kernel::column_type::timestamp, ~kernel::ts_column_index{0},
                                         std::nullopt};
        table.native_functions.emplace(timestamp_of(aggregation_type::count), function_column{0, 0, stamps});
        table.native_functions.emplace(timestamp_of(aggregation_type::min), function_column{1, 0, stamps});
    }

    boost::system::error_code run(query::detail::select_agg_policy & policy)
    {
        client::batch_token token{prepared.token};
        const auto message = policy.create_message({time::interval{{0, 0}, {1000, 0}}}, 0,
                                                   ast::sort_order::asc, {}, {}, {}, {}, nullptr);
        // Every node gets the request id of the policy, as the driver sends it.
        if (const auto code =
                client::detail::prepare_ordered_batch(token, message, [] { return std::uint64_t{0}; });
            client::is_failure(code))
            return chord::make_error_code(chord::error::unexpected_reply);
        auto error =
            client::queue_operations_grouped(token.ordered_batch, token, client::on_error_behaviour::stop);
        if (!error) error = client::run_requests_grouped(*handle, token, policy);
        return error;
    }
};

TEST(select_agg_cluster, three_nodes_partial_counts_merge_into_one_column)
{
    aggregating_cluster cluster;
    auto & tables = cluster.nodes.tables();
    tables.set_timestamps(0, "t", {{20, 0}, {10, 0}});
    tables.set_timestamps(1, "t", {{15, 0}, {30, 0}, {40, 0}});
    tables.set_timestamps(2, "t", {{5, 0}});
    query::detail::select_agg_policy policy{
        cluster.handle->perf(), cluster.alias, cluster.table, {}, cluster.group_by, 0};
    ASSERT_FALSE(cluster.run(policy));
    for (std::uint64_t stride = 1; policy.has_unmerged_results(); stride *= 2)
        policy.merge_unmerged(stride);
    EXPECT_EQ(policy.scanned(), 6u);

    intermediate_results results;
    policy.transform_results(results);
    const auto & count = *results.native_columns.at(timestamp_of(aggregation_type::count));
    ASSERT_EQ(count.size(), 1u);
    EXPECT_EQ(std::get<aggregation::count_result>(count.partial_results.begin()->second.as_variant()).count,
              6u);
    const auto & earliest = *results.native_columns.at(timestamp_of(aggregation_type::min));
    ASSERT_EQ(earliest.size(), 1u);
    EXPECT_EQ(std::get<data_point<yvo::timespec>>(earliest.partial_results.begin()->second.as_variant())
                  .value.tv_sec,
              5);

    std::size_t asked = 0;
    for (std::size_t node = 0; node < cluster.nodes.size(); ++node)
        for (const auto & request : tables.aggregation_requests(node)) {
            ++asked;
            EXPECT_EQ(request.table, "t");
            EXPECT_EQ(request.functions.size(), 2u);
        }
    EXPECT_EQ(asked, 3u);
}

TEST(select_agg_cluster, a_failing_node_fails_the_batch_and_a_damaged_reply_is_refused)
{
    for (const bool damaged : {false, true}) {
        aggregating_cluster cluster;
        cluster.nodes.tables().set_timestamps(0, "t", {{20, 0}});
        cluster.nodes.tables().set_timestamps(1, "t", {{21, 0}});
        cluster.nodes.change_faults([damaged](test_node::fault_switches & faults) {
            if (damaged)
                faults.nodes[1].truncate_table_content = true;
            else {
                faults.nodes[1].table_failure = yvo_e_access_denied;
                faults.nodes[1].table_failure_position = 0;
            }
        });
        query::detail::select_agg_policy policy{
            cluster.handle->perf(), cluster.alias, cluster.table, {}, cluster.group_by, 0};
        EXPECT_TRUE(cluster.run(policy)) << damaged;
    }
}

} // namespace YVO_FILE_ID
