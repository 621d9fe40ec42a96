// What the nodes keep of the requests they were sent: with the request log
// kept (the default of the tests), every log lists the requests it is for;
// with it off (as yvo-test-node runs), none keeps anything, so that a node
// serving for days grows only with what it stores.

#include "statement_rows.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::test_node::statements;
using yvo::test_node::cluster;
using yvo::test_node::stores;

// The entries one log holds, summed over the nodes.
struct kept_log
{
    const char * name;
    std::function<std::size_t(cluster &)> entries;
};

std::size_t summed(cluster & nodes, const std::function<std::size_t(stores &, std::size_t)> & of)
{
    std::size_t total = 0;
    nodes.change_stores([&](stores & data) {
        for (std::size_t node = 0; node < nodes.size(); ++node)
            total += of(data, node);
    });
    return total;
}

const kept_log logs[] = {
    {"requests", [](cluster & nodes) { return nodes.requests().size(); }},
    {"pushes",
     [](cluster & nodes) {
         return summed(nodes, [](stores & data, std::size_t node) { return data.pushes[node].log().size(); });
     }},
    {"selects",
     [](cluster & nodes) {
         return summed(nodes,
                       [](stores & data, std::size_t node) { return data.selects.requests(node).size(); });
     }},
    {"aggregations",
     [](cluster & nodes) {
         return summed(nodes, [](stores & data, std::size_t node) {
             return data.tables.aggregation_requests(node).size();
         });
     }},
    {"row changes",
     [](cluster & nodes) {
         std::size_t total = 0;
         nodes.change_stores([&](stores & data) { total = data.maintenance.requests().size(); });
         return total;
     }},
};

class request_logs : public ::testing::TestWithParam<bool>
{
};

TEST_P(request_logs, are_kept_only_while_the_request_log_is)
{
    const bool kept = GetParam();
    connected_cluster c{3};
    c.nodes.keep_request_log(kept);
    // What connecting logged stays.
    std::vector<std::size_t> before;
    for (const auto & log : logs)
        before.push_back(log.entries(c.nodes));
    execute(c, "CREATE TABLE t ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
    execute(c, "INSERT INTO t ($timestamp, x) VALUES (2024-01-01T00:00:00, 1), (2024-01-02T00:00:00, 2)");
    execute(c, "SELECT x FROM t IN RANGE(2024-01-01, +3d)");
    execute(c, "SELECT count(x) FROM t IN RANGE(2024-01-01, +3d)");
    execute(c, "DELETE FROM t IN RANGE(2024-01-01, +3d) WHERE x > 5");
    for (std::size_t i = 0; i < std::size(logs); ++i) {
        const std::size_t added = logs[i].entries(c.nodes) - before[i];
        if (kept)
            EXPECT_GT(added, 0u) << logs[i].name;
        else
            EXPECT_EQ(added, 0u) << logs[i].name;
    }
}

INSTANTIATE_TEST_SUITE_P(node, request_logs, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> & kept) {
                             return kept.param ? "kept" : "off";
                         });

} // namespace YVO_FILE_ID
