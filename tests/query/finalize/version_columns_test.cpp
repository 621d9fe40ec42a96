// The version pseudo-columns bound to a handle: `$server_version` from the
// status of the ring's first node (the test node's, a canned one, failing
// ones), `$api_version` from the user properties or the library itself.

#include "client/handle/user_properties.hpp"
#include "client/node_admin/node_documents.hpp"
#include "client/node_admin/server_version.hpp"
#include "errors/map_error.hpp"
#include "language/parse/reserved.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/finalize/expression_sources.hpp"

#include <gtest/gtest.h>

#include <string>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

TEST(version_columns, server_version_of_a_status_document)
{
    struct document_case
    {
        const char * document;
        std::optional<std::string> expected;
    } cases[] = {
        {R"({"engine_version":"3.14.0","engine_build_date":"2024-01-01"})", "3.14.0 2024-01-01"},
        {R"({"a":1,"engine_build_date":"d","engine_version":"v"})", "v d"},
        {R"({"engine_version":"3.14.0"})", std::nullopt},
        {R"({"engine_build_date":"2024-01-01"})", std::nullopt},
        {R"({"engine_version":3,"engine_build_date":"2024-01-01"})", std::nullopt},
        {R"(["engine_version","engine_build_date"])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto & c : cases)
        EXPECT_EQ(client::server_version_of_status(c.document), c.expected) << c.document;
}

TEST(version_columns, server_version_from_the_first_node)
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    const auto version = client::read_server_version(*handle);
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->rfind("3.14.3 ", 0), 0u) << *version;
    EXPECT_EQ(version->back(), 'Z') << *version;

    // A canned status names its own engine, on whichever node is first.
    statistics::statistics_snapshot snapshot{};
    snapshot.engine_version = "3.14.0";
    snapshot.engine_build_date = statistics::wire_instant::from_unix_seconds(1'704'067'200);
    const auto wire = client::encode_status_snapshot(snapshot);
    nodes.change_faults([&](test_node::fault_switches & f) {
        for (auto & node : f.nodes)
            node.canned_status = std::string{wire.begin(), wire.end()};
    });
    EXPECT_EQ(client::read_server_version(*handle), "3.14.0 2024-01-01T00:00:00Z");

    // Bytes that are no status, or a failing status: no value, no error.
    nodes.change_faults([&](test_node::fault_switches & f) {
        for (auto & node : f.nodes)
            node.canned_status = std::string{"{}"};
    });
    EXPECT_FALSE(client::read_server_version(*handle).has_value());
    nodes.change_faults([&](test_node::fault_switches & f) {
        for (auto & node : f.nodes) {
            node.canned_status.reset();
            node.failed_status = client::map_error(yvo_e_internal_remote);
        }
    });
    EXPECT_FALSE(client::read_server_version(*handle).has_value());
}

TEST(version_columns, api_version_with_and_without_user_properties)
{
    test_node::cluster nodes{{.nodes = 1}};
    test_node::connected_handle handle{nodes};
    intermediate_results results;
    const expression_context context = make_expression_context(results, *handle);
    // Off (the default): the library's own text.
    ASSERT_FALSE(handle->properties().enabled());
    EXPECT_EQ(context.version_text(version_column::api), client::library_version_text());
    handle->properties().set_enabled(true);
    EXPECT_EQ(context.version_text(version_column::api), client::library_version_text());
    EXPECT_EQ(context.version_text(version_column::server)->rfind("3.14.3 ", 0), 0u);
}

} // namespace YVO_FILE_ID
