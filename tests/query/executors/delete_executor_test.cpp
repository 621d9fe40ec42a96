#include "query/executors/delete.hpp"
#include "query/executors/table_batch.hpp"

#include "client/tables/delete_where_duplicate_message.hpp"
#include "client/tables/delete_where_message.hpp"
#include "errors/map_error.hpp"
#include "query/support/prepared_statement.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using test_support::prepared_statement;

using int64_storage = yvo::detail::result_column_storage<std::int64_t>;
using string_storage = yvo::detail::result_column_storage<shared_buffer>;

// A DELETE over the named tables, prepared by hand as its preparation would
// leave it.
struct delete_statement : prepared_statement
{
    delete_request request;

    explicit delete_statement(std::size_t nodes, std::initializer_list<const char *> tables)
        : prepared_statement{nodes}
    {
        name(tables);
    }

    yvo_error_t run(evaluation_type where = evaluation_type::always_true)
    {
        prepared.where_evaluation = where;
        results.initialize(prepared);
        EXPECT_EQ(request.initialize(ast::parsed_delete{}, prepared, results.errors), yvo_e_ok);
        return execute_delete{*handle, request, results}.execute();
    }

    std::multiset<std::string> tables_sent()
    {
        std::multiset<std::string> out;
        for (const auto & request : sent())
            out.insert(request.table);
        return out;
    }
};

TEST(delete_executor, later_failure_lists_every_table)
{
    delete_statement s{3, {"t1", "t2", "t3"}};
    s.nodes.change_stores([](test_node::stores & data) {
        data.maintenance.fail_table("t2", client::map_error(yvo_e_unstable_cluster));
    });
    ASSERT_EQ(s.run(), yvo_e_partial_failure);
    EXPECT_EQ(s.results.errors.messages, (std::vector<std::string>{"Could not delete from table 't2'."}));
    // t1 and t2 reached the three nodes; t3 was never sent.
    EXPECT_EQ(s.tables_sent(), (std::multiset<std::string>{"t1", "t1", "t1", "t2", "t2", "t2"}));

    ASSERT_NE(s.results.column_names, nullptr);
    EXPECT_EQ(*s.results.column_names, (scalable_vector<std::string>{"table", "return code"}));
    const auto names = s.results.native_columns.find(make_column_identity(make_alias("delete"), "table"));
    const auto codes =
        s.results.native_columns.find(make_column_identity(make_alias("delete"), "return code"));
    ASSERT_NE(names, s.results.native_columns.end());
    ASSERT_NE(codes, s.results.native_columns.end());
    const auto & name_cells = std::get<string_storage>(names->second->storage);
    const auto & code_cells = std::get<int64_storage>(codes->second->storage);
    ASSERT_EQ(name_cells.size(), 3u);
    ASSERT_EQ(code_cells.size(), 3u);
    const std::vector<std::string> expected_names{std::string{"t1\0", 3}, std::string{"t2\0", 3},
                                                  std::string{"t3\0", 3}};
    for (std::size_t row = 0; row < 3; ++row) {
        const auto & cell = name_cells.values.at(row);
        EXPECT_EQ(std::string{cell->view().as_string_view()}, expected_names[row]);
        EXPECT_EQ(name_cells.timestamps.at(row), executor_row_time);
        EXPECT_EQ(code_cells.timestamps.at(row), executor_row_time);
    }
    EXPECT_EQ((std::vector<std::int64_t>(code_cells.values.begin(), code_cells.values.end())),
              (std::vector<std::int64_t>{0, -771751918, -1325400031}));
    EXPECT_EQ(s.results.scanned_point_count, 3u);
}

TEST(delete_executor, first_or_only_table_failing_keeps_its_code)
{
    for (const auto & tables : {std::vector<const char *>{"t1"}, std::vector<const char *>{"t1", "t2"}}) {
        delete_statement s{1, {}};
        for (const char * table : tables)
            s.name({table});
        s.nodes.change_stores([](test_node::stores & data) {
            data.maintenance.fail_table("t1", client::map_error(yvo_e_unstable_cluster));
        });
        EXPECT_EQ(s.run(), yvo_e_unstable_cluster);
        EXPECT_TRUE(s.results.native_columns.empty());
        EXPECT_TRUE(s.results.column_names->empty());
        EXPECT_EQ(s.tables_sent(), (std::multiset<std::string>{"t1"}));
    }
}

TEST(delete_executor, each_form_sends_its_message)
{
    {
        // Only the time ranges: one range removal per node, each under an id
        // of its own, the table name with its zero.
        delete_statement s{3, {"t"}};
        ASSERT_EQ(s.run(evaluation_type::always_true), yvo_e_ok);
        const auto sent = s.sent();
        ASSERT_EQ(sent.size(), 3u);
        std::set<std::size_t> nodes;
        std::set<std::uint64_t> ids;
        for (const auto & request : sent) {
            EXPECT_EQ(request.message, 139);
            EXPECT_TRUE(ids.insert(request.request_id).second);
            nodes.insert(request.node);
            // Header 139 format 2; "t" and its zero; no column, shard size
            // 86 400 000, no time to live, plain flags; no range.
            EXPECT_EQ(request.payload,
                      (std::string{"\x8B\x00\x02\x02t\x00\x00\x80\xB8\x99\x29\x00\x01\x00", 14}));
        }
        EXPECT_EQ(nodes, (std::set<std::size_t>{0, 1, 2}));
        EXPECT_TRUE(s.results.native_columns.empty());
    }
    {
        delete_statement s{1, {"t"}};
        ASSERT_EQ(s.run(evaluation_type::evaluate), yvo_e_ok);
        ASSERT_EQ(s.sent().size(), 1u);
        EXPECT_EQ(s.sent().front().message, protocol::ts::delete_where::number);
    }
    {
        delete_statement s{1, {"t"}};
        s.prepared.duplicate_mode = duplicate_type::bare;
        s.prepared.duplicate_columns["t"] = {{1, "a"}};
        ASSERT_EQ(s.run(evaluation_type::always_true), yvo_e_ok);
        ASSERT_EQ(s.sent().size(), 1u);
        EXPECT_EQ(s.sent().front().message, protocol::ts::delete_where_duplicate::number);
    }
}

TEST(delete_executor, refusals_before_sending)
{
    {
        // Never true: nothing checked, even without a token.
        delete_statement s{1, {"t"}};
        s.prepared.token = {};
        EXPECT_EQ(s.run(evaluation_type::always_false), yvo_e_ok);
        EXPECT_TRUE(s.sent().empty());
    }
    {
        delete_statement s{1, {"t"}};
        s.prepared.token = {};
        EXPECT_EQ(s.run(), yvo_e_internal_local);
        EXPECT_TRUE(s.results.errors.messages.empty());
    }
    {
        delete_statement s{1, {"t", "u"}};
        s.prepared.duplicate_mode = duplicate_type::bare;
        s.prepared.duplicate_columns["t"] = {{1, "a"}};
        EXPECT_EQ(s.run(), yvo_e_partial_failure);
        EXPECT_EQ(s.results.errors.messages,
                  (std::vector<std::string>{"Missing where duplicate information for table 'u'"}));
        EXPECT_EQ(s.tables_sent(), (std::multiset<std::string>{"t"}));
    }
    {
        // No table: nothing to do.
        delete_statement s{1, {}};
        EXPECT_EQ(s.run(), yvo_e_ok);
        EXPECT_TRUE(s.sent().empty());
    }
}

// The other nodes deleted their rows, and what the node that answered
// something unreadable did is unknown: a partial failure that names it, not
// a failure that says nothing was deleted.
TEST(delete_executor, undecodable_reply_fails_its_table)
{
    delete_statement s{3, {"t"}};
    s.nodes.change_stores([](test_node::stores & data) {
        data.maintenance.set_node_reply(1, protocol::ts::delete_range::number, std::string{"\x05", 1});
    });
    EXPECT_EQ(s.run(), yvo_e_partial_failure);
    EXPECT_EQ(s.results.errors.messages,
              (std::vector<std::string>{
                  "Deleting from table 't': node 127.0.0.1:" + std::to_string(s.nodes.endpoint(1).port()) +
                  " (Invalid reply from the remote host.) gave an answer that cannot be read; "
                  "the rows may have been deleted."}));
}

TEST(table_batch_runner, refuses_before_sending)
{
    delete_statement s{1, {"t"}};
    s.results.initialize(s.prepared);
    ASSERT_EQ(s.request.initialize(ast::parsed_delete{}, s.prepared, s.results.errors), yvo_e_ok);
    int built = 0;
    const auto failing =
        [&](error_trace &, const delete_request &, const yvo::alias<> &,
            const ast::table_info &) -> tl::expected<protocol::ts::delete_range, yvo_error_t> {
        ++built;
        return tl::unexpected(yvo_e_column_not_found);
    };
    // A table outside the prepared list: the builder never runs.
    EXPECT_EQ(yvo::query::detail::run_batch_for_table(failing, s.results.errors, *s.handle,
                                                      make_alias("nope"), s.request),
              yvo_e_alias_not_found);
    EXPECT_EQ(built, 0);
    EXPECT_EQ(s.results.errors.messages,
              (std::vector<std::string>{"Missing information about table 'nope'"}));
    // The builder's code comes back as it is, with no message of the runner.
    EXPECT_EQ(yvo::query::detail::run_batch_for_table(failing, s.results.errors, *s.handle, make_alias("t"),
                                                      s.request),
              yvo_e_column_not_found);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(s.results.errors.messages.size(), 1u);
    EXPECT_TRUE(s.sent().empty());
}

} // namespace YVO_FILE_ID
