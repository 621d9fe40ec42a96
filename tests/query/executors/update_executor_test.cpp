#include "query/executors/update.hpp"

#include "client/tables/update_where_message.hpp"
#include "errors/map_error.hpp"
#include "query/support/prepared_statement.hpp"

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

// An UPDATE prepared by hand: the tables carry the columns x (int64),
// d (double), ts (timestamp), s (string) and sym (symbol of "sy").
struct update_statement : prepared_statement
{
    ast::parsed_update statement;
    update_request request;

    update_statement(std::size_t nodes, std::initializer_list<const char *> tables, std::string_view text)
        : prepared_statement{nodes}, statement{parsed<ast::parsed_update>(text)}
    {
        for (const char * table : tables) {
            ast::table_info info;
            info.flags = kernel::ts_table_flag_plain;
            info.shard_size = 86'400'000;
            info.columns = {{"$timestamp", {kernel::column_type::timestamp, 0, std::nullopt}},
                            {"d", {kernel::column_type::double_, 2, std::nullopt}},
                            {"s", {kernel::column_type::string, 4, std::nullopt}},
                            {"sym", {kernel::column_type::symbol, 5, std::string{"sy"}}},
                            {"ts", {kernel::column_type::timestamp, 3, std::nullopt}},
                            {"x", {kernel::column_type::int64, 1, std::nullopt}}};
            prepared.tables.emplace(make_alias(table),
                                    table_info{table_origin::from, make_alias(table), info});
        }
    }

    yvo_error_t run(evaluation_type where = evaluation_type::always_true)
    {
        prepared.where_evaluation = where;
        results.initialize(prepared);
        EXPECT_EQ(request.initialize(statement, prepared, results.errors), yvo_e_ok);
        return execute_update{*handle, request, results}.execute();
    }

    // Every node answers that it changed one row of one entry named after
    // the table (the tables here have no rows for the nodes to change).
    void name_the_table_changed()
    {
        nodes.change_stores([](test_node::stores & data) {
            data.maintenance.set_reply(protocol::ts::update_where::number, std::string{"\x01\x01t\x01", 4});
        });
    }

    std::vector<transition> transitions()
    {
        std::vector<transition> out;
        for (const auto & change : state_changes())
            out.push_back(change.transition);
        return out;
    }
};

TEST(update_executor, repeated_column_refused_before_sending)
{
    update_statement s{1, {"t"}, "UPDATE t SET x = 1, x = 2"};
    EXPECT_EQ(s.run(), yvo_e_invalid_query);
    EXPECT_EQ(s.results.errors.messages,
              (std::vector<std::string>{"Column 'x' must not be repeated in UPDATE query.",
                                        "Could not update table 't'."}));
    EXPECT_TRUE(s.sent().empty());
    EXPECT_TRUE(s.state_changes().empty());
}

TEST(update_executor, values_checked_against_column_types)
{
    struct refused
    {
        const char * text;
        const char * message;
        // Of a bare column: why, and what to write instead.
        const char * why = nullptr;
    };
    for (const refused & c :
         {refused{"UPDATE t SET x = 1.5", "Column 'x' of type INT64 can only accept integers."},
          refused{"UPDATE t SET ts = 'a'", "Column 'ts' of type TIMESTAMP can only accept timestamps."},
          refused{"UPDATE t SET d = 'a'", "Column 'd' of type DOUBLE can only accept numbers."},
          refused{"UPDATE t SET s = 1", "Column 's' of type STRING can only accept strings."},
          refused{"UPDATE t SET sym = 2", "Column 'sym' of type SYMBOL can only accept symbols."},
          refused{
              "UPDATE t SET x = d", "Column 'x' of type INT64 can only accept integers.",
              "UPDATE takes no bare column as a value (x = d), for a column of any type: write an expression "
              "that keeps the number, as SET x = d * 1."}}) {
        update_statement s{1, {"t"}, c.text};
        EXPECT_EQ(s.run(), yvo_e_invalid_query) << c.text;
        std::vector<std::string> expected{c.message};
        if (c.why != nullptr) expected.emplace_back(c.why);
        expected.emplace_back("Could not update table 't'.");
        EXPECT_EQ(s.results.errors.messages, expected) << c.text;
        EXPECT_TRUE(s.sent().empty()) << c.text;
    }
    for (const char * text :
         {"UPDATE t SET d = 1", "UPDATE t SET x = NULL, d = NULL, s = NULL", "UPDATE t SET x = x + 1",
          "UPDATE t SET s = 'a'", "UPDATE t SET u.x = 1.5", "UPDATE t SET nope = 1"}) {
        update_statement s{1, {"t"}, text};
        EXPECT_EQ(s.run(), yvo_e_ok) << text << ": "
                                     << (s.results.errors.messages.empty()
                                             ? ""
                                             : s.results.errors.messages.front());
        EXPECT_EQ(s.sent().size(), 1u) << text;
    }
}

TEST(update_executor, integer_into_double_travels_as_double)
{
    update_statement s{1, {"t"}, "UPDATE t SET d = 1"};
    ASSERT_EQ(s.run(), yvo_e_ok);
    const auto sent = s.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().message, protocol::ts::update_where::number);
    // The payload ends with the one assignment: its column index 2, then the
    // value as a double (1.0: 00 00 00 00 00 00 F0 3F).
    const std::string tail{"\x00\x00\x00\x00\x00\x00\xF0\x3F", 8};
    ASSERT_GE(sent.front().payload.size(), tail.size());
    EXPECT_EQ(sent.front().payload.substr(sent.front().payload.size() - tail.size()), tail);
}

TEST(update_executor, symbol_text_travels_as_its_code)
{
    update_statement s{1, {"t"}, "UPDATE t SET sym = 'EURUSD'"};
    ASSERT_EQ(s.run(), yvo_e_ok) << (s.results.errors.messages.empty() ? ""
                                                                       : s.results.errors.messages.front());
    const auto sent = s.sent();
    ASSERT_EQ(sent.size(), 1u);
    // The symbol tables sent along hold the text under its new code.
    EXPECT_NE(sent.front().payload.find(std::string{"\x02sy"} + std::string{"\x01", 1}), std::string::npos);
    EXPECT_NE(sent.front().payload.find("\x06"
                                        "EURUSD"),
              std::string::npos);
}

TEST(update_executor, transaction_closing_follows_the_changed_entries)
{
    {
        // Every node names the table: one participant, committed directly.
        update_statement s{3, {"t"}, "UPDATE t SET x = 1"};
        s.name_the_table_changed();
        ASSERT_EQ(s.run(), yvo_e_ok);
        EXPECT_EQ(s.sent().size(), 3u);
        EXPECT_EQ(s.transitions(), (std::vector<transition>{transition::direct_commit}));
    }
    {
        // Two entries: precommitted, then committed.
        update_statement s{1, {"t"}, "UPDATE t SET x = 1"};
        s.nodes.change_stores([](test_node::stores & data) {
            data.maintenance.set_reply(protocol::ts::update_where::number, std::string{"\x02\x01"
                                                                                       "a\x01\x01"
                                                                                       "b\x02",
                                                                                       8});
        });
        ASSERT_EQ(s.run(), yvo_e_ok);
        auto transitions = s.transitions();
        std::ranges::sort(transitions);
        EXPECT_EQ(transitions, (std::vector<transition>{transition::precommit, transition::precommit,
                                                        transition::commit, transition::commit}));
    }
    {
        // Nothing changed: nothing to commit.
        update_statement s{1, {"t"}, "UPDATE t SET x = 1"};
        s.nodes.change_stores([](test_node::stores & data) {
            data.maintenance.set_reply(protocol::ts::update_where::number, std::string{"\x00", 1});
        });
        ASSERT_EQ(s.run(), yvo_e_ok);
        EXPECT_TRUE(s.state_changes().empty());
    }
}

TEST(update_executor, failures_roll_back_what_earlier_tables_changed)
{
    {
        update_statement s{3, {"t", "u"}, "UPDATE t SET x = 1"};
        s.name_the_table_changed();
        s.nodes.change_stores([](test_node::stores & data) {
            data.maintenance.fail_table("u", client::map_error(yvo_e_unstable_cluster));
        });
        EXPECT_EQ(s.run(), yvo_e_unstable_cluster);
        EXPECT_EQ(s.results.errors.messages.back(), "Could not update table 'u'.");
        EXPECT_EQ(s.transitions(), (std::vector<transition>{transition::rollback}));
        EXPECT_EQ(s.state_changes().front().alias, "t");
    }
    {
        // One node answers bytes that do not decode: the run fails as an
        // invalid reply and the entries the others changed are rolled back.
        update_statement s{3, {"t"}, "UPDATE t SET x = 1"};
        s.name_the_table_changed();
        s.nodes.change_stores([](test_node::stores & data) {
            data.maintenance.set_node_reply(1, protocol::ts::update_where::number, std::string{"\x05", 1});
        });
        EXPECT_EQ(s.run(), yvo_e_invalid_reply);
        EXPECT_EQ(s.results.errors.messages, (std::vector<std::string>{"Could not update table 't'."}));
        EXPECT_EQ(s.transitions(), (std::vector<transition>{transition::rollback}));
    }
    {
        update_statement s{1, {"t"}, "UPDATE t SET x = 1"};
        s.prepared.token = {};
        EXPECT_EQ(s.run(), yvo_e_internal_local);
        EXPECT_TRUE(s.sent().empty());
    }
    {
        update_statement s{1, {"t"}, "UPDATE t SET x = 1"};
        s.prepared.token = {};
        EXPECT_EQ(s.run(evaluation_type::always_false), yvo_e_ok);
    }
}

} // namespace YVO_FILE_ID
