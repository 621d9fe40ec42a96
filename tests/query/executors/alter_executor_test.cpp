#include "query/executors/alter.hpp"

#include "errors/map_error.hpp"
#include "query/support/prepared_statement.hpp"
#include "serialization/protocol/ts/alter_table.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using test_support::parsed;
using test_support::prepared_statement;
using transition = protocol::transaction_transition;

// Tables created on the nodes with the columns $timestamp and a (int64),
// and named in the statement with the same description.
struct alter_statement : prepared_statement
{
    ast::parsed_alter_table statement;
    alter_request request;

    alter_statement(std::size_t nodes, std::initializer_list<const char *> tables,
                    ast::parsed_alter_table parsed_statement)
        : prepared_statement{nodes}, statement{std::move(parsed_statement)}
    {
        for (const char * table : tables) {
            create(table);
            ast::table_info info;
            info.flags = kernel::ts_table_flag_plain;
            info.shard_size = 86'400'000;
            info.columns = {{"$timestamp", {kernel::column_type::timestamp, 0, std::nullopt}},
                            {"a", {kernel::column_type::int64, 1, std::nullopt}}};
            prepared.tables.emplace(make_alias(table),
                                    table_info{table_origin::from, make_alias(table), info});
        }
    }

    yvo_error_t run()
    {
        results.initialize(prepared);
        const yvo_error_t prepared_code = request.initialize(statement, prepared, results.errors);
        if (prepared_code != yvo_e_ok) return prepared_code;
        return execute_alter{*handle, request, results}.execute();
    }

    std::vector<std::uint16_t> messages_sent()
    {
        std::vector<std::uint16_t> out;
        for (const auto & request : sent())
            out.push_back(request.message);
        return out;
    }

    std::vector<transition> transitions()
    {
        std::vector<transition> out;
        for (const auto & change : state_changes())
            out.push_back(change.transition);
        return out;
    }

    std::vector<std::string> columns_of(const char * table)
    {
        std::vector<std::string> out;
        nodes.tables().alter(table, [&](test_node::table_store::definition & definition) {
            for (const auto & column : definition.columns)
                out.push_back(column.name);
        });
        return out;
    }
};

// The column leaves the table first; its values are erased on every node
// once the drop is committed, so that a failure never leaves the column
// listed with its values gone.
TEST(alter_executor, drop_column_drops_it_then_erases_its_values)
{
    alter_statement s{3, {"t"}, parsed<ast::parsed_alter_table>("ALTER TABLE t DROP COLUMN a")};
    // The stored description lists the columns besides $timestamp.
    EXPECT_EQ(s.columns_of("t"), (std::vector<std::string>{"a"}));
    ASSERT_EQ(s.run(), yvo_e_ok) << (s.results.errors.messages.empty() ? ""
                                                                       : s.results.errors.messages.front());
    // The drop, then the erase on the three nodes.
    EXPECT_EQ(s.messages_sent(), (std::vector<std::uint16_t>{148, 149, 149, 149}));
    // The column index 1 as one 8-byte word at the end of the erase.
    const auto sent = s.sent();
    EXPECT_EQ(sent.back().payload.substr(sent.back().payload.size() - 9),
              (std::string{"\x01\x01\0\0\0\0\0\0\0", 9}));
    EXPECT_EQ(sent.front().payload, (std::string{"\x94\x00\x00\x02t\x00\x01\x02"
                                                 "a\x00",
                                                 10}));
    EXPECT_TRUE(s.columns_of("t").empty());
    // The drop touched one entry, the table: committed directly; the erase
    // follows the commit.
    EXPECT_EQ(s.transitions(), (std::vector<transition>{transition::direct_commit}));
}

// Every table's columns are dropped, then every table's values erased: a
// refused erase keeps that table's values under no column, which the partial
// failure says of the node.
TEST(alter_executor, a_refused_erase_is_a_partial_failure_that_names_the_nodes)
{
    alter_statement s{3, {"t", "u"}, parsed<ast::parsed_alter_table>("ALTER TABLE t DROP COLUMN a")};
    s.nodes.change_stores([](test_node::stores & data) {
        data.maintenance.fail_table("u", client::map_error(yvo_e_unstable_cluster));
    });
    EXPECT_EQ(s.run(), yvo_e_partial_failure);
    ASSERT_EQ(s.results.errors.messages.size(), 2u);
    EXPECT_TRUE(s.results.errors.messages.front().starts_with(
        "DROP COLUMN of table 'u', erasing the dropped columns' values: node "))
        << s.results.errors.messages.front();
    EXPECT_TRUE(
        s.results.errors.messages.front().ends_with("refused it: its values are kept, under no column."))
        << s.results.errors.messages.front();
    EXPECT_EQ(s.results.errors.messages.back(),
              "The columns are dropped from the table. The statement must not be run again.");
    EXPECT_TRUE(s.columns_of("t").empty());
    EXPECT_TRUE(s.columns_of("u").empty());
    // Both drops were committed, in two phases.
    auto transitions = s.transitions();
    std::ranges::sort(transitions);
    EXPECT_EQ(transitions, (std::vector<transition>{transition::precommit, transition::precommit,
                                                    transition::commit, transition::commit}));
}

TEST(alter_executor, refusals_before_sending)
{
    {
        alter_statement s{1, {"t"}, parsed<ast::parsed_alter_table>("ALTER TABLE t DROP COLUMN zz")};
        EXPECT_EQ(s.run(), yvo_e_column_not_found);
        EXPECT_EQ(s.results.errors.messages,
                  (std::vector<std::string>{"Table 't' does not contain column 'zz'."}));
        EXPECT_TRUE(s.sent().empty());
        EXPECT_TRUE(s.state_changes().empty());
    }
    {
        // SET TTL 0s: a time to live of 0 is no change, and the call that
        // removes one is named.
        alter_statement s{1, {"t"}, ast::parsed_alter_table{}};
        EXPECT_EQ(s.run(), yvo_e_invalid_argument);
        EXPECT_EQ(s.results.errors.messages,
                  (std::vector<std::string>{"no columns to add, drop, rename or no ttl",
                                            "SET TTL 0s does not remove the time to live of table 't': "
                                            "yvo_ts_set_ttl(handle, \"t\", 0) does."}));
    }
    {
        ast::parsed_alter_table statement;
        statement.columns_to_drop = {"$timestamp"};
        alter_statement s{1, {"t"}, statement};
        EXPECT_EQ(s.run(), yvo_e_reserved_alias);
        EXPECT_EQ(s.results.errors.messages, (std::vector<std::string>{"Got reserved column '$timestamp'."}));
        EXPECT_TRUE(s.sent().empty());
    }
    {
        alter_statement s{1, {"t"}, parsed<ast::parsed_alter_table>("ALTER TABLE t DROP COLUMN a")};
        s.prepared.token = {};
        EXPECT_EQ(s.run(), yvo_e_internal_local);
        EXPECT_TRUE(s.results.errors.messages.empty());
    }
}

TEST(alter_executor, add_rename_and_ttl)
{
    {
        alter_statement s{1, {"t"}, parsed<ast::parsed_alter_table>("ALTER TABLE t ADD b DOUBLE")};
        ASSERT_EQ(s.run(), yvo_e_ok);
        EXPECT_EQ(s.columns_of("t"), (std::vector<std::string>{"a", "b"}));
    }
    {
        alter_statement s{1, {"t"}, parsed<ast::parsed_alter_table>("ALTER TABLE t RENAME COLUMN a TO c")};
        ASSERT_EQ(s.run(), yvo_e_ok);
        EXPECT_EQ(s.columns_of("t"), (std::vector<std::string>{"c"}));
    }
    {
        alter_statement s{1, {"t"}, parsed<ast::parsed_alter_table>("ALTER TABLE t SET TTL = 1d")};
        ASSERT_EQ(s.run(), yvo_e_ok);
        std::int64_t ttl = 0;
        s.nodes.tables().alter(
            "t", [&](test_node::table_store::definition & definition) { ttl = definition.ttl; });
        EXPECT_EQ(ttl, 86'400);
    }
    {
        // A table the nodes do not hold is named as missing, and the column
        // added to the table before it is rolled back.
        alter_statement s{1, {"t"}, parsed<ast::parsed_alter_table>("ALTER TABLE t ADD b DOUBLE")};
        s.name({"zz"});
        EXPECT_EQ(s.run(), yvo_e_alias_not_found);
        EXPECT_EQ(s.results.errors.messages, (std::vector<std::string>{"Could not find table 'zz'."}));
        EXPECT_EQ(s.transitions(), (std::vector<transition>{transition::rollback}));
    }
}

} // namespace YVO_FILE_ID
