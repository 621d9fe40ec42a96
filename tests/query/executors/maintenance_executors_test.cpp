#include "query/executors/drop.hpp"
#include "query/executors/repair.hpp"
#include "query/executors/result_table.hpp"
#include "query/executors/trim.hpp"

#include "query/support/prepared_statement.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

using test_support::parsed;
using test_support::prepared_statement;

yvo_error_t drop(prepared_statement & s, bool if_exists)
{
    drop_request request;
    EXPECT_EQ(request.initialize(ast::parsed_drop_table{if_exists, {}}, s.prepared, s.results.errors),
              yvo_e_ok);
    return execute_drop{*s.handle, request, s.results}.execute();
}

TEST(drop_executor, missing_tables_and_if_exists)
{
    {
        prepared_statement s{3};
        s.create("kept");
        s.name({"kept", "nope1", "nope2"});
        EXPECT_EQ(drop(s, false), yvo_e_alias_not_found);
        auto messages = s.results.errors.messages;
        std::ranges::sort(messages);
        EXPECT_EQ(messages, (std::vector<std::string>{"Could not find table 'nope1'.",
                                                      "Could not find table 'nope2'."}));
        EXPECT_FALSE(s.nodes.tables().find("kept"));
    }
    {
        prepared_statement s{3};
        s.name({"nope"});
        EXPECT_EQ(drop(s, true), yvo_e_ok);
        EXPECT_TRUE(s.results.errors.messages.empty());
    }
}

TEST(drop_executor, one_pool_thread_and_missing_token)
{
    {
        prepared_statement s{1, 1};
        EXPECT_EQ(s.handle->client_max_parallelism(), 1u);
        s.create("a");
        s.create("b");
        s.name({"a", "b"});
        EXPECT_EQ(drop(s, false), yvo_e_ok);
        EXPECT_FALSE(s.nodes.tables().find("a"));
        EXPECT_FALSE(s.nodes.tables().find("b"));
    }
    {
        prepared_statement s{1};
        s.create("a");
        s.name({"a"});
        s.prepared.token = {};
        EXPECT_EQ(drop(s, false), yvo_e_internal_local);
        EXPECT_TRUE(s.nodes.tables().find("a"));
    }
}

// With two cores oneTBB has one worker thread. Every table's removal waits
// on grouped requests whose tasks need a worker; removals that took the
// only worker to wait would wait forever (the suite's time-out fails it).
TEST(drop_executor, several_tables_with_one_scheduler_worker)
{
    const tbb::global_control two_threads{tbb::global_control::max_allowed_parallelism, 2};
    prepared_statement s{3};
    const std::initializer_list<const char *> tables{"a", "b", "c", "d", "e"};
    for (const char * table : tables)
        s.create(table);
    s.name(tables);
    EXPECT_EQ(drop(s, false), yvo_e_ok);
    for (const char * table : tables)
        EXPECT_FALSE(s.nodes.tables().find(table)) << table;
}

yvo_error_t trim(prepared_statement & s)
{
    trim_request request;
    EXPECT_EQ(request.initialize(parsed<ast::parsed_trim>("TRIM TABLE t"), s.prepared, s.results.errors),
              yvo_e_ok);
    return execute_trim{*s.handle, request, s.results}.execute();
}

TEST(trim_executor, sums_every_node)
{
    prepared_statement s{3};
    s.name({"t", "u"});
    s.nodes.change_stores([](test_node::stores & data) {
        data.maintenance.set_reply(protocol::ts::trim::number, std::string{"\x05\xAC\x02", 3});
    });
    // Each of the three nodes answers for both tables.
    ASSERT_EQ(trim(s), yvo_e_ok);
    for (const char * table : {"t", "u"}) {
        EXPECT_EQ(s.cell(table, "count"), 15) << table;
        EXPECT_EQ(s.cell(table, "bytes"), 900) << table;
    }
    const auto found = s.results.native_columns.find(make_column_identity(make_alias("t"), "count"));
    ASSERT_NE(found, s.results.native_columns.end());
    EXPECT_EQ(found->second->value_type, yvo_query_result_count);
}

TEST(trim_executor, refusals_and_bad_replies)
{
    {
        prepared_statement s{3};
        s.name({"t"}, 0);
        const std::size_t before = s.nodes.requests().size();
        EXPECT_EQ(trim(s), yvo_e_not_implemented);
        EXPECT_EQ(s.nodes.requests().size(), before);
        EXPECT_TRUE(s.results.errors.messages.empty());
    }
    {
        prepared_statement s{3};
        s.name({"t"});
        s.nodes.change_stores([](test_node::stores & data) {
            data.maintenance.set_reply(protocol::ts::trim::number, std::string{"\x05", 1});
        });
        EXPECT_EQ(trim(s), yvo_e_invalid_reply);
        EXPECT_TRUE(s.results.native_columns.empty());
    }
    {
        prepared_statement s{3};
        s.name({"t", "u"});
        // A reply under an id its request did not carry answers another
        // request: refused as it arrives.
        s.nodes.change_stores([](test_node::stores & data) { data.maintenance.set_reply_id(1, 6); });
        EXPECT_EQ(trim(s), yvo_e_invalid_reply);
        EXPECT_TRUE(s.results.native_columns.empty());
    }
    {
        prepared_statement s{3};
        s.prepared.token = {};
        s.name({"t"});
        EXPECT_EQ(trim(s), yvo_e_internal_local);
    }
    {
        // No table: nothing sent, nothing written.
        prepared_statement s{3};
        const std::size_t before = s.nodes.requests().size();
        ASSERT_EQ(trim(s), yvo_e_ok);
        EXPECT_EQ(s.nodes.requests().size(), before);
        EXPECT_TRUE(s.results.native_columns.empty());
    }
}

TEST(repair_executor, six_counters_folded_into_two)
{
    prepared_statement s{1};
    s.name({"t"}, 0);
    s.nodes.change_stores([](test_node::stores & data) {
        data.maintenance.set_reply(protocol::ts::repair::number, std::string{"\x01\x02\x03\x04\x05\x06", 6});
    });
    repair_request request;
    ASSERT_EQ(
        request.initialize(parsed<ast::parsed_repair_table>("REPAIR TABLE t"), s.prepared, s.results.errors),
        yvo_e_ok);
    ASSERT_EQ((execute_repair{*s.handle, request, s.results}.execute()), yvo_e_ok);
    EXPECT_EQ(s.cell("t", "count"), 5);
    EXPECT_EQ(s.cell("t", "error count"), 13);
}

TEST(repair_executor, sums_over_three_nodes)
{
    prepared_statement s{3};
    s.name({"t"});
    s.nodes.change_stores([](test_node::stores & data) {
        data.maintenance.set_reply(protocol::ts::repair::number, std::string{"\x01\x02\x03\x04\x05\x06", 6});
    });
    repair_request request;
    ASSERT_EQ(
        request.initialize(parsed<ast::parsed_repair_table>("REPAIR TABLE t"), s.prepared, s.results.errors),
        yvo_e_ok);
    ASSERT_EQ((execute_repair{*s.handle, request, s.results}.execute()), yvo_e_ok);
    EXPECT_EQ(s.cell("t", "count"), 15);
    EXPECT_EQ(s.cell("t", "error count"), 39);
}

} // namespace YVO_FILE_ID
