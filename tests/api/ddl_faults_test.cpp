// Statements that change a table's definition, on two test nodes, one of
// which meets a fault. Each case prints the code, the message and the
// table's state before and after, then does what a client that believes the
// answer would: nothing after a success or after an answer that says the
// statement must not be run again, the statement once more (the node whole
// again) after any other failure, which says that nothing was applied. The
// table must then be in the state the statement asked for, and never list a
// column whose values are gone.

#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/alter_table.hpp"
#include "serialization/protocol/ts/create_table.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"
#include "read_rows.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace protocol = yvo::protocol;
namespace node = yvo::test_node;
using std::chrono::milliseconds;

constexpr std::int64_t base_s = 1'700'000'000;
// One row per shard of a second: the rows span both nodes.
constexpr std::int64_t row_count = 20;
constexpr int calls_timeout_ms = 1'000;

struct two_nodes : connected_cluster
{
    two_nodes() : connected_cluster{2}
    {
        EXPECT_EQ(yvo_option_set_timeout(handle, calls_timeout_ms), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_stabilization_max_wait(handle, 1'000), yvo_e_ok);
    }

    // Table td ($timestamp, v, w), its rows v = w = 0 .. row_count - 1.
    void make_table()
    {
        const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                                   {"v", yvo_ts_column_int64, nullptr},
                                                   {"w", yvo_ts_column_int64, nullptr}};
        ASSERT_EQ(yvo_ts_create_ex(handle, "td", 1'000, columns, 3, 0), yvo_e_ok);
        std::vector<yvo_timespec_t> times;
        std::vector<std::int64_t> values;
        for (std::int64_t v = 0; v < row_count; ++v) {
            times.push_back({base_s + v, 0});
            values.push_back(v);
        }
        const yvo_exp_batch_push_column_t pushed_columns[] = {{"v", yvo_ts_column_int64, values.data()},
                                                              {"w", yvo_ts_column_int64, values.data()}};
        yvo_exp_batch_push_table_t pushed{};
        pushed.name = "td";
        pushed.data = {times.size(), 2, times.data(), pushed_columns};
        ASSERT_EQ(yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &pushed, nullptr, 1),
                  yvo_e_ok);
    }

    yvo_error_t query(const std::string & text)
    {
        yvo_query_result_t * result = nullptr;
        const yvo_error_t code = yvo_query(handle, text.c_str(), &result);
        yvo_release(handle, result);
        return code;
    }

    // "v w: 20 20": the table's columns in schema order, then the count of
    // the values (not null) each holds; "no table td".
    std::string state()
    {
        yvo_ts_column_info_t * columns = nullptr;
        std::uint64_t count = 0;
        const yvo_error_t listed = yvo_ts_list_columns(handle, "td", &columns, &count);
        if (listed == yvo_e_alias_not_found) return "no table td";
        EXPECT_EQ(listed, yvo_e_ok);
        std::vector<std::string> names;
        for (std::uint64_t k = 0; k < count; ++k)
            names.emplace_back(columns[k].name);
        yvo_release(handle, columns);
        std::string text;
        for (const auto & name : names)
            text += name + " ";
        text += ":";
        for (const auto & name : names) {
            std::size_t set = 0;
            for (const auto value :
                 int64_column_values(handle, "td", name.c_str(), 120'000, calls_timeout_ms))
                if (value != std::numeric_limits<std::int64_t>::min()) ++set;
            text += " " + std::to_string(set);
        }
        return text;
    }

    std::string endpoint_of(std::size_t index) const
    {
        return "127.0.0.1:" + std::to_string(nodes.endpoint(index).port());
    }

    // The node that holds the table's definition, and the other one.
    std::size_t schema_node() { return owner_of("td"); }
    std::size_t other_node() { return 1 - schema_node(); }
};

// What a client that believes the answer does next.
bool believer_runs_again(yvo_error_t code, const std::string & message)
{
    if (code == yvo_e_ok) return false;
    return message.find("must not be run again") == std::string::npos &&
           message.find("may have been") == std::string::npos;
}

const std::string full_table = "v w : 20 20";
// What a creation says of a table of its definition that it finds.
const std::string may_have_existed = "a table of this definition exists; it may have been created by this "
                                     "statement or may have existed before.";
const std::string without_w = "v : 20";

// ALTER TABLE ... DROP COLUMN when one node fails at the erase of the
// values, or was down before the call.
struct drop_column_fault
{
    const char * what;
    // Sets the fault on the cluster, whose node `at` meets it.
    std::function<void(two_nodes &, std::size_t at)> set;
    // Makes the node whole again.
    std::function<void(two_nodes &, std::size_t at)> heal;
    // Which node meets it.
    bool at_schema_node;
};

void no_reply_fault(two_nodes & c, std::size_t at)
{
    c.nodes.change_faults([at](node::fault_switches & f) { f.nodes.at(at).reply = {}; });
}

const drop_column_fault drop_column_faults[] = {
    // Erases, and answers each sending after three time-outs.
    {"late at the erase",
     [](two_nodes & c, std::size_t at) {
         c.nodes.change_faults([at](node::fault_switches & f) {
             f.nodes.at(at).reply = {node::fault::delay, 1'000'000, milliseconds{3'000},
                                     protocol::ts::delete_columns::number};
         });
     },
     no_reply_fault, false},
    // Holds the erase unapplied, and carries it out when it resumes.
    {"stalled at the erase",
     [](two_nodes & c, std::size_t at) {
         c.nodes.change_faults([at](node::fault_switches & f) {
             f.nodes.at(at).reply = {node::fault::freeze, 1, {}, protocol::ts::delete_columns::number};
         });
     },
     [](two_nodes & c, std::size_t at) {
         c.nodes.change_faults([at](node::fault_switches & f) {
             f.nodes.at(at).reply = {};
             f.nodes.at(at).silent = false;
         });
     },
     false},
    {"every erase answer lost",
     [](two_nodes & c, std::size_t at) {
         c.nodes.change_faults([at](node::fault_switches & f) {
             f.nodes.at(at).reply = {node::fault::drop, 1'000'000, {}, protocol::ts::delete_columns::number};
         });
     },
     no_reply_fault, false},
    {"the node without the definition down",
     [](two_nodes & c, std::size_t at) { c.nodes.set_refusing(at, true); },
     [](two_nodes & c, std::size_t at) { c.nodes.set_refusing(at, false); }, false},
    {"the node with the definition down",
     [](two_nodes & c, std::size_t at) { c.nodes.set_refusing(at, true); },
     [](two_nodes & c, std::size_t at) { c.nodes.set_refusing(at, false); }, true},
};

// The table lists a column with all its values or not at all: a failure
// keeps them, and once the column is gone a node that did not erase is
// named in a partial failure.
TEST(ddl_faults, drop_column_keeps_the_values_of_a_column_it_lists)
{
    for (const auto & fault : drop_column_faults) {
        SCOPED_TRACE(fault.what);
        two_nodes c;
        c.make_table();
        const std::string before = c.state();
        ASSERT_EQ(before, full_table);

        const std::size_t at = fault.at_schema_node ? c.schema_node() : c.other_node();
        fault.set(c, at);
        const yvo_error_t code = c.query("ALTER TABLE td DROP COLUMN w");
        const std::string message = last_error(c.handle).second;
        fault.heal(c, at);
        const std::string after = c.state();
        std::printf("DROP COLUMN, %s: 0x%08X \"%s\"; before: %s, after: %s\n", fault.what, code,
                    message.c_str(), before.c_str(), after.c_str());

        EXPECT_TRUE(after == before || after == without_w) << after;
        if (code == yvo_e_ok) {
            EXPECT_EQ(after, without_w);
        } else if (after == without_w) {
            EXPECT_EQ(code, yvo_e_partial_failure) << message;
            EXPECT_NE(message.find("DROP COLUMN of table 'td'"), std::string::npos) << message;
            EXPECT_NE(message.find("node " + c.endpoint_of(at) + " ("), std::string::npos) << message;
            EXPECT_NE(message.find("The statement must not be run again."), std::string::npos) << message;
            EXPECT_EQ(message.find("elet"), std::string::npos)
                << "names DROP COLUMN, not DELETE: " << message;
        }

        if (believer_runs_again(code, message)) {
            EXPECT_EQ(after, before) << "a failure changed nothing";
            EXPECT_EQ(c.query("ALTER TABLE td DROP COLUMN w"), yvo_e_ok) << last_error(c.handle).second;
        }
        EXPECT_EQ(c.state(), without_w);
    }
}

// A statement that changes the definition of td with one request to the
// node that holds it.
struct definition_kind
{
    const char * what;
    std::string statement;
    std::uint16_t message;
    // Whether td exists, with its rows, before the statement.
    bool table_before;
    // The state once the statement is applied once.
    std::string after;
};

const definition_kind definition_kinds[] = {
    {"CREATE TABLE", "CREATE TABLE td ($timestamp TIMESTAMP, v INT64, w INT64) SHARD_SIZE = 1s",
     protocol::ts::create_root::number, false, "v w : 0 0"},
    {"ADD COLUMN", "ALTER TABLE td ADD x INT64", protocol::ts::insert_columns::number, true,
     "v w x : 20 20 0"},
    {"DROP COLUMN", "ALTER TABLE td DROP COLUMN w", protocol::ts::drop_columns::number, true, without_w},
    {"RENAME COLUMN", "ALTER TABLE td RENAME COLUMN w TO x", protocol::ts::rename_columns::number, true,
     "v x : 20 20"},
    {"DROP TABLE", "DROP TABLE td", protocol::common::remove::number, true, "no table td"},
};

// What a statement under a fault of the node that holds the definition
// answered, and the table's state after the fault is gone.
struct faulted_run
{
    std::size_t at;
    yvo_error_t code;
    std::string message;
    std::string after;
};

// Makes td when the statement needs it, sets the fault on the node that
// holds the definition, runs the statement, heals the node and prints what
// happened.
faulted_run run_faulted(two_nodes & c, const definition_kind & kind, const char * fault,
                        const std::function<void(node::node_faults &)> & set)
{
    if (kind.table_before) c.make_table();
    const std::string before = c.state();
    const std::size_t at = c.schema_node();
    c.nodes.change_faults([&](node::fault_switches & f) { set(f.nodes.at(at)); });
    const yvo_error_t code = c.query(kind.statement);
    const std::string message = last_error(c.handle).second;
    c.nodes.change_faults([&](node::fault_switches & f) {
        f.nodes.at(at).reply = {};
        f.nodes.at(at).carried = {};
    });
    c.nodes.set_refusing(at, false);
    const std::string after = c.state();
    std::printf("%s, %s: 0x%08X \"%s\"; before: %s, after: %s\n", kind.what, fault, code, message.c_str(),
                before.c_str(), after.c_str());
    return {at, code, message, after};
}

// What the node that holds the definition does with the request: it
// applies it every time.
struct definition_fault
{
    const char * what;
    node::fault kind;
    milliseconds delay;
};

const definition_fault definition_faults[] = {
    {"reply dropped", node::fault::drop, milliseconds{0}},
    // Answers after three time-outs.
    {"late", node::fault::delay, milliseconds{3'000}},
    // Ends before it answers; started again after the call.
    {"ends after applying", node::fault::end, milliseconds{0}},
};

// A column change of two tables, the second refused by its node once the
// first went through: the statement fails and is rolled back, the first
// table's change with it, as a cluster node drops a definition change at the
// rollback. The table is then as before, and the statement run again does
// what it asked (an ADD run again over a column that stayed would be refused
// as one the table has).
TEST(ddl_faults, a_column_change_of_two_tables_refused_at_the_second_leaves_the_first_as_it_was)
{
    for (const auto & kind : definition_kinds) {
        if (!kind.table_before || kind.message == protocol::common::remove::number) continue;
        SCOPED_TRACE(kind.what);
        two_nodes c;
        c.make_table();
        const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                                   {"v", yvo_ts_column_int64, nullptr},
                                                   {"w", yvo_ts_column_int64, nullptr}};
        ASSERT_EQ(yvo_ts_create_ex(c.handle, "te", 1'000, columns, 3, 0), yvo_e_ok);
        // td goes first (the tables in name order), then te is refused.
        std::string statement = kind.statement;
        statement.replace(statement.find("td"), 2, "td, te");
        const std::size_t at = c.owner_of("te");
        const std::uint32_t skip = c.owner_of("td") == at ? 1 : 0;
        c.nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(at).carried = {node::carried_fault::status, 1,
                                      yvo::client::map_error(yvo_e_internal_remote), kind.message, skip};
        });
        const yvo_error_t code = c.query(statement);
        const std::string message = last_error(c.handle).second;
        c.heal();
        std::printf("%s: 0x%08X \"%s\"; after: %s\n", statement.c_str(), code, message.c_str(),
                    c.state().c_str());
        EXPECT_EQ(code, yvo_e_internal_remote) << message;
        EXPECT_TRUE(believer_runs_again(code, message)) << message;
        EXPECT_EQ(c.state(), full_table);
        ASSERT_EQ(c.query(statement), yvo_e_ok) << last_error(c.handle).second;
        EXPECT_EQ(c.state(), kind.after);
    }
}

// The change was applied by the first request, whose answer was lost: the
// statement answers success when the state is the one it asked for, or an
// unknown outcome that names the node; never a failure, which would say that
// nothing was changed, nor a refusal that suggests another client made it.
TEST(ddl_faults, a_definition_change_whose_answer_was_lost_answers_what_it_did)
{
    for (const auto & kind : definition_kinds)
        for (const auto & fault : definition_faults) {
            SCOPED_TRACE(std::string{kind.what} + ", " + fault.what);
            two_nodes c;
            const auto [at, code, message, after] =
                run_faulted(c, kind, fault.what, [&](node::node_faults & f) {
                    f.reply = {fault.kind, 1, fault.delay, kind.message};
                });

            EXPECT_EQ(after, kind.after) << "the node applied the request";
            if (code != yvo_e_ok) {
                EXPECT_EQ(code, yvo_e_partial_failure) << message;
                EXPECT_NE(message.find(": the request reached node " + c.endpoint_of(at) + " ("),
                          std::string::npos)
                    << message;
                EXPECT_NE(message.find("; its answer was lost; "), std::string::npos) << message;
                EXPECT_NE(message.find(" may have been "), std::string::npos) << message;
                EXPECT_EQ(message.find("Could not"), std::string::npos) << message;
            }
            if (believer_runs_again(code, message)) {
                EXPECT_EQ(c.query(kind.statement), yvo_e_ok) << last_error(c.handle).second;
            }
            EXPECT_EQ(c.state(), kind.after);
        }
}

// A change judged done by the definition after its answer was lost is
// committed as its first sending would have been: the node holds a change
// of a definition within the statement's transaction until the commit
// reaches the table's entry there, so a success whose transaction never
// sent it that commit would leave the change uncommitted on a cluster. The
// test node applies a definition as it arrives, so the step is seen in the
// state changes the table's node received.
TEST(ddl_faults, a_definition_change_judged_done_sends_the_commit_of_the_table)
{
    for (auto kind : definition_kinds) {
        // DROP TABLE is judged elsewhere: its request is never sent twice.
        if (kind.message == protocol::common::remove::number) continue;
        // A plain CREATE TABLE runs no transaction; with tags it makes the
        // table and the tags in one. Only IF NOT EXISTS judges a creation
        // done by the table it finds: without it, that table may have stood
        // before the statement.
        if (kind.message == protocol::ts::create_root::number) {
            kind.statement.replace(0, std::string_view{"CREATE TABLE"}.size(), "CREATE TABLE IF NOT EXISTS");
            kind.statement += " WITH TAGS = ['tg']";
        }
        SCOPED_TRACE(kind.statement);
        // The commits (or direct commits) of td that its node received while
        // `run` ran.
        const auto commits_during = [&](two_nodes & c, const std::function<void()> & run) {
            const auto count = [&] {
                std::size_t commits = 0;
                for (const auto & change : c.nodes.entries(c.schema_node()).state_changes())
                    if (change.alias == "td" &&
                        (change.transition == protocol::transaction_transition::commit ||
                         change.transition == protocol::transaction_transition::direct_commit))
                        ++commits;
                return commits;
            };
            const std::size_t before = count();
            run();
            return count() - before;
        };

        two_nodes plain;
        if (kind.table_before) plain.make_table();
        const std::size_t plain_commits =
            commits_during(plain, [&] { EXPECT_EQ(plain.query(kind.statement), yvo_e_ok); });
        EXPECT_EQ(plain_commits, 1u) << "the statement commits the table's change";

        two_nodes c;
        if (kind.table_before) c.make_table();
        definition_kind on_the_table = kind;
        on_the_table.table_before = false;
        faulted_run outcome;
        const std::size_t judged_commits = commits_during(c, [&] {
            outcome = run_faulted(c, on_the_table, "reply dropped", [&](node::node_faults & f) {
                f.reply = {node::fault::drop, 1, {}, kind.message};
            });
        });
        ASSERT_EQ(outcome.code, yvo_e_ok) << outcome.message;
        EXPECT_EQ(outcome.after, kind.after);
        EXPECT_EQ(judged_commits, 1u) << "the change judged done is committed once";
    }
}

// CREATE TABLE ... WITH TAGS makes the table and its tags in one
// transaction. Its precommit late or held, or the node that holds the table
// ending once it made it: the statement is judged by the state it asked for
// (the table as defined, carrying its three tags), never "already exists"
// for the table its own first sending made, and never a table left without
// its tags under an answer that says nothing or the table was made once or
// not at all. Found by the fault round: 0xB1000009 with 0, 1 or all 3 tags
// attached, and 0xB2000049 "may have been created" with none.
TEST(ddl_faults, create_table_with_tags_under_a_late_or_silent_precommit_answers_what_it_made)
{
    const std::string statement = "CREATE TABLE td ($timestamp TIMESTAMP, v INT64, w INT64) SHARD_SIZE = 1s "
                                  "WITH TAGS = ['ta', 'tb', 'tc']";
    struct precommit_fault
    {
        const char * what;
        std::function<void(two_nodes &)> set;
    };
    constexpr auto step = protocol::common::set_transaction_state::number;
    const precommit_fault faults[] = {
        {"precommit late on every node",
         [](two_nodes & c) {
             c.nodes.change_faults([](node::fault_switches & f) {
                 for (auto & one : f.nodes)
                     one.reply = {node::fault::delay, 1, milliseconds{1'300}, step};
             });
         }},
        {"silent at the precommit",
         [](two_nodes & c) {
             const std::size_t at = c.schema_node();
             c.nodes.change_faults([&](node::fault_switches & f) {
                 f.nodes.at(at).reply = {node::fault::freeze, 1, {}, step};
             });
         }},
        {"ends after making the table",
         [](two_nodes & c) {
             const std::size_t at = c.schema_node();
             c.nodes.change_faults([&](node::fault_switches & f) {
                 f.nodes.at(at).reply = {node::fault::end, 1, {}, protocol::ts::create_root::number};
             });
         }},
    };
    for (const auto & fault : faults) {
        SCOPED_TRACE(fault.what);
        two_nodes c;
        fault.set(c);
        const yvo_error_t code = c.query(statement);
        const std::string message = last_error(c.handle).second;
        c.nodes.change_faults([](node::fault_switches & f) {
            for (auto & one : f.nodes) {
                one.reply = {};
                one.silent = false;
            }
        });
        for (std::size_t k = 0; k < 2; ++k)
            c.nodes.set_refusing(k, false);
        const std::string after = c.state();
        std::vector<std::string> tags;
        for (const auto & row : run_query(c.handle, "GET TAGS FROM td").rows)
            tags.insert(tags.end(), row.begin(), row.end());
        std::sort(tags.begin(), tags.end());
        std::printf("CREATE TABLE WITH TAGS, %s: 0x%08X \"%s\"; after: %s, %zu tags\n", fault.what, code,
                    message.c_str(), after.c_str(), tags.size());

        EXPECT_NE(code, yvo_e_alias_already_exists) << message;
        if (code == yvo_e_ok) {
            EXPECT_EQ(after, "v w : 0 0");
            EXPECT_EQ(tags, (std::vector<std::string>{"ta", "tb", "tc"}));
        } else if (after != "no table td" && tags.size() != 3) {
            // A table left without some of its tags says which are, or may
            // be, missing.
            EXPECT_EQ(code, yvo_e_partial_failure) << message;
            EXPECT_TRUE(message.find("the table was created; attaching its tags failed (") !=
                            std::string::npos ||
                        message.find("the table may have been created without its tags 'ta', 'tb', 'tc'") !=
                            std::string::npos)
                << message;
        }
        if (believer_runs_again(code, message) && message.find("ATTACH TAGS") == std::string::npos) {
            EXPECT_EQ(after, "no table td") << "a failure made nothing";
            EXPECT_EQ(c.query(statement), yvo_e_ok) << last_error(c.handle).second;
        }
    }
}

// CREATE TABLE ... WITH TAGS whose tags cannot all be attached (the node
// that holds one refuses connections) after the table was made: the
// statement's transaction rolls back, and the table goes with it, as a
// cluster holds a definition change until its commit. The failure then says
// that nothing was made, and the statement run again once the node is back
// makes the table with its tags. Found by the fault soak (seed 9111,
// operation 302): the test node kept the table its rollback reached, so that
// the statement, made again by the handle's retry after the refused
// connection, answered 0xB1000009 "already exists" over a table it had made
// itself (or, where the failure came unknown, a partial failure that said
// the table was created).
TEST(ddl_faults, create_table_with_tags_that_cannot_be_attached_makes_nothing)
{
    two_nodes c;
    // One tag on each node: the first on the node that does not hold td.
    std::vector<std::string> tags;
    for (char k = 'a'; k <= 'z' && tags.size() < 2; ++k) {
        const std::string tag = std::string{"tag_"} + k;
        if (c.owner_of(tag) == (tags.empty() ? c.other_node() : c.schema_node())) tags.push_back(tag);
    }
    ASSERT_EQ(tags.size(), 2u);
    const std::string statement = "CREATE TABLE td ($timestamp TIMESTAMP, v INT64, w INT64) SHARD_SIZE = 1s "
                                  "WITH TAGS = ['" +
                                  tags[0] + "', '" + tags[1] + "']";
    const std::size_t down = c.other_node();
    const std::size_t made_before = c.sent(protocol::ts::create_root::number).size();
    c.nodes.set_refusing(down, true);
    const yvo_error_t code = c.query(statement);
    const std::string message = last_error(c.handle).second;
    c.nodes.set_refusing(down, false);
    const std::string after = c.state();
    std::printf("CREATE TABLE WITH TAGS, the node of tag '%s' refusing: 0x%08X \"%s\"; after: %s\n",
                tags[0].c_str(), code, message.c_str(), after.c_str());

    ASSERT_GT(c.sent(protocol::ts::create_root::number).size(), made_before)
        << "the statement made the table before it met the node that refuses";
    EXPECT_NE(code, yvo_e_ok);
    EXPECT_NE(code, yvo_e_alias_already_exists) << message;
    EXPECT_TRUE(believer_runs_again(code, message)) << message;
    EXPECT_EQ(after, "no table td") << "a failure made nothing";

    EXPECT_EQ(c.query(statement), yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(c.state(), "v w : 0 0");
    std::vector<std::string> carried;
    for (const auto & row : run_query(c.handle, "GET TAGS FROM td").rows)
        carried.insert(carried.end(), row.begin(), row.end());
    std::sort(carried.begin(), carried.end());
    EXPECT_EQ(carried, tags);
}

// A creation that makes more than one entry within its transaction (the
// table and its tags; an aggregated table and its bucket), every node
// refusing the precommit: the transaction rolls back, and the table and
// its bucket go with it. The failure says that nothing was made, and the
// statement run again makes it.
TEST(ddl_faults, a_creation_whose_precommit_is_refused_makes_nothing)
{
    const char * statements[] = {
        "CREATE TABLE td ($timestamp TIMESTAMP, v INT64, w INT64) SHARD_SIZE = 1s WITH TAGS = ['ta', 'tb']",
        "CREATE AGGREGATED TABLE td (v INT64) INFINITEWINDOW() AS SELECT $timestamp, sum(v) OVER $window AS "
        "s",
    };
    for (const std::string statement : statements) {
        SCOPED_TRACE(statement);
        two_nodes c;
        c.nodes.change_faults([](node::fault_switches & f) {
            for (auto & one : f.nodes)
                one.refuse_precommit = yvo_e_resource_locked;
        });
        const yvo_error_t code = c.query(statement);
        const std::string message = last_error(c.handle).second;
        c.nodes.change_faults([](node::fault_switches & f) {
            for (auto & one : f.nodes)
                one.refuse_precommit = yvo_e_ok;
        });
        const std::string after = c.state();
        std::printf("%s, precommit refused: 0x%08X \"%s\"; after: %s\n", statement.c_str(), code,
                    message.c_str(), after.c_str());

        EXPECT_EQ(code, yvo_e_resource_locked) << message;
        EXPECT_EQ(after, "no table td") << "a failure made nothing";
        EXPECT_EQ(c.query(statement), yvo_e_ok) << last_error(c.handle).second;
        EXPECT_NE(c.state(), "no table td");
    }
}

// The node carries the change out and answers in a form the client cannot
// read, once or for the request sent again too. A reply that came back means
// the request reached the node: the statement reads the definition again and
// answers success when the change is there, never a failure that says
// nothing was changed. Found by the fault soak (seeds 2180779986 and
// 2885584980: ADD COLUMN under a bare result twice; seed 1266297630: CREATE
// TABLE under an extra byte twice).
TEST(ddl_faults, a_definition_change_whose_answer_cannot_be_read_answers_what_it_did)
{
    struct garbled
    {
        const char * what;
        node::carried_fault kind;
        std::uint32_t times;
    };
    const garbled faults[] = {
        {"bare result", node::carried_fault::bare_result, 1},
        {"bare result x2", node::carried_fault::bare_result, 2},
        {"extra byte x2", node::carried_fault::extra_byte, 2},
        {"wrong request id x2", node::carried_fault::wrong_request_id, 2},
    };
    for (const auto & kind : definition_kinds) {
        // DROP TABLE is judged elsewhere: its request is never sent twice.
        if (kind.message == protocol::common::remove::number) continue;
        for (const auto & fault : faults) {
            SCOPED_TRACE(std::string{kind.what} + ", " + fault.what);
            two_nodes c;
            const auto [at, code, message, after] =
                run_faulted(c, kind, fault.what, [&](node::node_faults & f) {
                    f.carried = {fault.kind, fault.times, {}, kind.message};
                });

            EXPECT_EQ(after, kind.after) << "the node applied the request";
            // The definition reads back whole: the change is seen there. A
            // table found as asked may have stood before the creation.
            if (kind.message == protocol::ts::create_root::number) {
                EXPECT_EQ(code, yvo_e_partial_failure) << message;
                EXPECT_NE(message.find("; its answer could not be read; " + may_have_existed),
                          std::string::npos)
                    << message;
            } else {
                EXPECT_EQ(code, yvo_e_ok) << message;
            }
            EXPECT_NE(c.query(kind.statement), yvo_e_ok) << "the change stands: run again, it is refused";
            EXPECT_EQ(c.state(), kind.after);
        }
    }
}

// A CREATE TABLE over a table of the very definition it asks, made and
// filled before, its first answer lost: the request sent again is refused
// "already exists", and nothing tells that table from one the first sending
// made (an empty table is no proof). A success would have the caller
// believe it made a new, empty table while the old rows remain; the
// statement is a partial failure that says both may be, and the rows stay.
// Under IF NOT EXISTS the table found is what was asked: a success. Found by
// the fault soak (seed 14, 63 operations, ADD COLUMN and DROP TABLE beside
// reads).
TEST(ddl_faults, a_lost_creation_over_a_table_of_its_definition_says_it_may_have_stood_before)
{
    const std::string creation = "CREATE TABLE td ($timestamp TIMESTAMP, v INT64, w INT64) SHARD_SIZE = 1s";
    struct case_
    {
        const char * what;
        std::string statement;
        definition_fault fault;
        yvo_error_t code;
    };
    const case_ cases[] = {
        {"reply dropped", creation, definition_faults[0], yvo_e_partial_failure},
        {"late", creation, definition_faults[1], yvo_e_partial_failure},
        {"IF NOT EXISTS, reply dropped",
         "CREATE TABLE IF NOT EXISTS td ($timestamp TIMESTAMP, v INT64, w INT64) SHARD_SIZE = 1s",
         definition_faults[0], yvo_e_ok},
        {"WITH TAGS, reply dropped", creation + " WITH TAGS = ['ta', 'tb']", definition_faults[0],
         yvo_e_partial_failure},
    };
    for (const auto & item : cases) {
        SCOPED_TRACE(item.what);
        two_nodes c;
        const definition_kind kind{item.what, item.statement, protocol::ts::create_root::number, true,
                                   full_table};
        const auto [at, code, message, after] =
            run_faulted(c, kind, item.fault.what, [&](node::node_faults & f) {
                f.reply = {item.fault.kind, 1, item.fault.delay, kind.message};
            });

        EXPECT_EQ(after, full_table) << "the table that stood before keeps its rows";
        EXPECT_EQ(code, item.code) << message;
        if (item.code != yvo_e_ok) {
            EXPECT_NE(message.find(": the request reached node " + c.endpoint_of(at) + " ("),
                      std::string::npos)
                << message;
            EXPECT_NE(message.find("; its answer was lost; " + may_have_existed), std::string::npos)
                << message;
            EXPECT_FALSE(believer_runs_again(code, message));
        }
        if (item.statement.find("WITH TAGS") != std::string::npos) {
            EXPECT_NE(message.find("Its tags 'ta', 'tb' were not attached."), std::string::npos) << message;
            EXPECT_TRUE(run_query(c.handle, "GET TAGS FROM td").rows.empty())
                << "another table is not tagged";
        }
    }
}

// CREATE TABLE ... WITH TAGS over a table of its definition, made and filled
// before, whose own answers cannot be read: its node refuses the first
// sending unapplied (a carried failure) and then answers with messages of
// another kind, the sending again and the read of the definition after it
// among them. The table read once the transaction rolled back is the one
// asked for, and nothing tells it from one the statement made: an unknown
// outcome that says so, its tags left unattached and the rows kept, never a
// success that has the caller believe it made a new, empty table. Under IF
// NOT EXISTS the table found is what was asked: it gets its tags. Found by
// the fault soak (seed 646696681, operation 920: the statement answered
// success and tagged the table that stood before, its rows still there).
TEST(ddl_faults, a_creation_with_tags_whose_answers_cannot_be_read_never_claims_the_table_found)
{
    const std::string creation = "CREATE TABLE td ($timestamp TIMESTAMP, v INT64, w INT64) SHARD_SIZE = 1s";
    const std::string if_not_exists =
        "CREATE TABLE IF NOT EXISTS td ($timestamp TIMESTAMP, v INT64, w INT64) "
        "SHARD_SIZE = 1s";
    const std::string tagged = " WITH TAGS = ['ta', 'tb', 'tc']";
    struct case_
    {
        const char * what;
        std::string statement;
        boost::system::error_code refused;
        yvo_error_t code;
    };
    const case_ cases[] = {
        {"refused with EIO",
         creation + tagged,
         {EIO, boost::system::generic_category()},
         yvo_e_partial_failure},
        {"refused with EACCES",
         creation + tagged,
         {EACCES, boost::system::generic_category()},
         yvo_e_partial_failure},
        {"IF NOT EXISTS", if_not_exists + tagged, {EIO, boost::system::generic_category()}, yvo_e_ok},
    };
    for (const auto & item : cases) {
        SCOPED_TRACE(item.what);
        two_nodes c;
        c.make_table();
        const std::size_t at = c.schema_node();
        const std::size_t made_before = c.sent(protocol::ts::create_root::number).size();
        c.nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(at).carried = {node::carried_fault::status, 1, item.refused};
            // The first reply (the transaction's identity) goes through.
            f.nodes.at(at).reply = {node::fault::wrong_reply, 3, {}, 0, 1};
        });
        const yvo_error_t code = c.query(item.statement);
        const std::string message = last_error(c.handle).second;
        c.nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(at).reply = {};
            f.nodes.at(at).carried = {};
        });
        const std::string after = c.state();
        std::vector<std::string> tags;
        for (const auto & row : run_query(c.handle, "GET TAGS FROM td").rows)
            tags.insert(tags.end(), row.begin(), row.end());
        std::sort(tags.begin(), tags.end());
        std::printf(
            "CREATE TABLE WITH TAGS over a table of its definition, %s: 0x%08X \"%s\"; after: %s, %zu "
            "tags\n",
            item.what, code, message.c_str(), after.c_str(), tags.size());

        ASSERT_EQ(c.sent(protocol::ts::create_root::number).size(), made_before + 2)
            << "the creation was sent again after its first answer could not be read";
        EXPECT_EQ(after, full_table) << "the table that stood before keeps its rows";
        EXPECT_EQ(code, item.code) << message;
        if (item.code == yvo_e_ok) {
            EXPECT_EQ(tags, (std::vector<std::string>{"ta", "tb", "tc"}));
            continue;
        }
        EXPECT_NE(message.find("; its answer could not be read; "), std::string::npos) << message;
        EXPECT_NE(message.find(may_have_existed), std::string::npos) << message;
        EXPECT_NE(message.find("Its tags 'ta', 'tb', 'tc' were not attached."), std::string::npos) << message;
        EXPECT_FALSE(believer_runs_again(code, message));
        EXPECT_TRUE(tags.empty()) << "a table that may have stood before is not tagged";
    }
}

// CREATE TABLE WITH TAGS on three nodes under the faults the soak had in
// force: the first node refuses the transaction's state changes twice (a
// carried status), the third would freeze on a tag link. The statement
// fails at the transaction's end while the table, made when it arrived,
// stands. The answer is a failure only where nothing stands; else
// it says what may have been done. A client that believes a failure and
// runs the statement again gets the table with its tags. Found by the fault
// soak (seed 533512933, operation 93: "A remote system error occurred", the
// table made all the same).
TEST(ddl_faults, a_creation_with_tags_whose_transaction_cannot_end_never_fails_over_its_table)
{
    const std::string statement = "CREATE TABLE t1 ($timestamp TIMESTAMP, v INT64, u INT64) SHARD_SIZE = 10s "
                                  "WITH TAGS = ['t1.tag_a', 't1.tag_b', 't1.tag_c']";
    connected_cluster c{3};
    ASSERT_EQ(yvo_option_set_timeout(c.handle, calls_timeout_ms), yvo_e_ok);
    c.nodes.change_faults([&](node::fault_switches & f) {
        f.nodes.at(2).reply = {node::fault::freeze, 1, {}, protocol::tag::leaf_insert::number};
        f.nodes.at(0).carried = {node::carried_fault::status,
                                 2,
                                 {EIO, boost::system::generic_category()},
                                 protocol::common::set_transaction_state::number};
    });
    yvo_query_result_t * result = nullptr;
    const yvo_error_t code = yvo_query(c.handle, statement.c_str(), &result);
    yvo_release(c.handle, result);
    const std::string message = last_error(c.handle).second;
    c.nodes.change_faults([&](node::fault_switches & f) {
        for (auto & one : f.nodes) {
            one.reply = {};
            one.carried = {};
            one.silent = false;
        }
    });
    yvo_ts_column_info_t * columns = nullptr;
    std::uint64_t count = 0;
    const yvo_error_t listed = yvo_ts_list_columns(c.handle, "t1", &columns, &count);
    yvo_release(c.handle, columns);
    std::printf(
        "CREATE TABLE WITH TAGS whose transaction cannot end: 0x%08X \"%s\"; the table read: 0x%08X\n", code,
        message.c_str(), listed);

    ASSERT_NE(code, yvo_e_ok) << "the transaction's end was refused";
    if (!believer_runs_again(code, message)) {
        EXPECT_EQ(code, yvo_e_partial_failure) << message;
        EXPECT_NE(message.find("the table may have been created without its tags"), std::string::npos)
            << message;
        return;
    }
    EXPECT_EQ(listed, yvo_e_alias_not_found) << "a failure means nothing was applied: " << message;
    result = nullptr;
    EXPECT_EQ(yvo_query(c.handle, statement.c_str(), &result), yvo_e_ok)
        << "the statement run again after a failure";
    yvo_release(c.handle, result);
}

// Another client's definition stands where the statement asked for its own:
// the node refuses the request (applying nothing) and its answer is lost;
// the request sent again is refused too. What the table holds cannot be told
// apart from a change another client made after this one's first request:
// an unknown outcome that says so, and the table is left as it was, without
// the tags of a CREATE TABLE ... WITH TAGS.
TEST(ddl_faults, a_lost_answer_over_another_definition_says_it_cannot_be_told_apart)
{
    struct case_
    {
        const char * what;
        std::string statement;
        std::uint16_t message;
        const char * may_have;
    };
    const case_ cases[] = {
        {"CREATE TABLE over a table of other columns",
         "CREATE TABLE td ($timestamp TIMESTAMP, v DOUBLE) SHARD_SIZE = 1s",
         protocol::ts::create_root::number, "the table may have been created."},
        {"ADD COLUMN over a column of another type", "ALTER TABLE td ADD w DOUBLE",
         protocol::ts::insert_columns::number, "the columns may have been added."},
        // The same columns, but shards of another size: not the table asked.
        {"CREATE TABLE over a table of another shard size",
         "CREATE TABLE td ($timestamp TIMESTAMP, v INT64, w INT64) SHARD_SIZE = 2s",
         protocol::ts::create_root::number, "the table may have been created."},
        // Its tags are not attached to the other client's table.
        {"CREATE TABLE WITH TAGS over a table of other columns",
         "CREATE TABLE td ($timestamp TIMESTAMP, v DOUBLE) SHARD_SIZE = 1s WITH TAGS = ['ta', 'tb']",
         protocol::ts::create_root::number, "the table may have been created."},
    };
    for (const auto & item : cases) {
        SCOPED_TRACE(item.what);
        two_nodes c;
        c.make_table();
        const std::string before = c.state();
        const std::size_t at = c.schema_node();
        c.nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(at).reply = {node::fault::drop, 1, {}, item.message};
        });
        const yvo_error_t code = c.query(item.statement);
        const std::string message = last_error(c.handle).second;
        c.nodes.change_faults([&](node::fault_switches & f) { f.nodes.at(at).reply = {}; });
        const std::string after = c.state();
        std::printf("%s, reply dropped: 0x%08X \"%s\"; before: %s, after: %s\n", item.what, code,
                    message.c_str(), before.c_str(), after.c_str());

        EXPECT_EQ(code, yvo_e_partial_failure) << message;
        EXPECT_NE(message.find(": the request reached node " + c.endpoint_of(at) + " ("), std::string::npos)
            << message;
        EXPECT_NE(message.find("; sent again, it was refused ("), std::string::npos) << message;
        EXPECT_NE(
            message.find("cannot be told apart from another client's change; " + std::string{item.may_have}),
            std::string::npos)
            << message;
        EXPECT_EQ(after, before);
        EXPECT_TRUE(run_query(c.handle, "GET TAGS FROM td").rows.empty()) << "another table is not tagged";
        EXPECT_FALSE(believer_runs_again(code, message));
    }
}

// A RENAME COLUMN whose answer was lost, over a table that lists the new
// name already (another client's column): the node refuses the request
// each time, applying nothing. The new name is listed, but so is the old
// one: that is not the rename asked, and the statement must not answer that
// it renamed.
TEST(ddl_faults, a_lost_rename_answer_is_judged_by_the_old_name_too)
{
    two_nodes c;
    c.make_table();
    ASSERT_EQ(c.query("ALTER TABLE td ADD x INT64"), yvo_e_ok) << last_error(c.handle).second;
    const std::string before = c.state();
    const std::size_t at = c.schema_node();
    c.nodes.change_faults([&](node::fault_switches & f) {
        f.nodes.at(at).carried = {node::carried_fault::status,
                                  2,
                                  {EEXIST, boost::system::generic_category()},
                                  protocol::ts::rename_columns::number};
        f.nodes.at(at).reply = {node::fault::drop, 1, {}, protocol::ts::rename_columns::number};
    });
    const yvo_error_t code = c.query("ALTER TABLE td RENAME COLUMN w TO x");
    const std::string message = last_error(c.handle).second;
    c.nodes.change_faults([&](node::fault_switches & f) {
        f.nodes.at(at).carried = {};
        f.nodes.at(at).reply = {};
    });
    const std::string after = c.state();
    std::printf("RENAME COLUMN over a listed name, reply dropped: 0x%08X \"%s\"; before: %s, after: %s\n",
                code, message.c_str(), before.c_str(), after.c_str());

    EXPECT_EQ(code, yvo_e_partial_failure) << message;
    EXPECT_NE(
        message.find("cannot be told apart from another client's change; the columns may have been renamed."),
        std::string::npos)
        << message;
    EXPECT_EQ(after, before);
}

// DROP TABLE sends ring-wide steps to every node around the removal of the
// table's entry: the erase of its rows before it, the removal of its tag
// links after it. A node whose answer to one of them is garbled has applied
// it (a lost answer is asked for again: both steps can be run twice). Found by the fault soak, seed 579714583
// (a single reply at the tag links): the table was gone while DROP TABLE answered "Could not drop table
// 'td'.", a failure that says nothing was done.
TEST(ddl_faults, drop_table_whose_ring_wide_step_fails_says_what_was_done)
{
    struct step
    {
        const char * what;
        // The ring-wide removals each node meets before the faulted one.
        std::uint32_t skip;
        const char * says;
        bool dropped;
    };
    const step steps[] = {
        {"the erase of the rows", 0, "Dropping table 'td': erasing its rows failed (", false},
        {"the removal of the tag links", 1,
         "Dropping table 'td': the table is dropped; removing its tag links failed (", true},
    };
    struct garbling
    {
        const char * what;
        node::fault kind;
    };
    const garbling faults[] = {
        {"single reply", node::fault::single_reply},
        {"one reply short", node::fault::short_reply},
    };
    for (const auto & at_step : steps)
        for (const auto & fault : faults)
            for (std::size_t at = 0; at < 2; ++at) {
                SCOPED_TRACE(std::string{at_step.what} + ", " + fault.what + ", node " + std::to_string(at));
                two_nodes c;
                c.make_table();
                c.nodes.change_faults([&](node::fault_switches & f) {
                    f.nodes.at(at).reply = {fault.kind, 1, milliseconds{0},
                                            protocol::common::remove_by_affix::number, at_step.skip};
                });
                const yvo_error_t code = c.query("DROP TABLE td");
                const std::string message = last_error(c.handle).second;
                c.nodes.change_faults([&](node::fault_switches & f) { f.nodes.at(at).reply = {}; });
                const std::string after = c.state();
                std::printf("DROP TABLE, %s at %s: 0x%08X \"%s\"; after: %s\n", fault.what, at_step.what,
                            code, message.c_str(), after.c_str());

                EXPECT_EQ(code, yvo_e_partial_failure) << message;
                EXPECT_NE(message.find(at_step.says), std::string::npos) << message;
                EXPECT_EQ(message.find("Could not"), std::string::npos) << message;
                EXPECT_FALSE(believer_runs_again(code, message)) << message;
                EXPECT_EQ(after == "no table td", at_step.dropped) << after;
                // A table kept is dropped by the statement run again.
                if (!at_step.dropped) {
                    EXPECT_EQ(c.query("DROP TABLE td"), yvo_e_ok) << last_error(c.handle).second;
                }
                EXPECT_EQ(c.state(), "no table td");
            }
}

// DROP TABLE erases the table's rows on every node, then removes the
// table's entry: a node that refuses that last step (its status carried
// back) leaves the table kept without its rows. The answer says so, never
// "Could not drop table 'td'.", which says that nothing changed. Before:
// 0xF3000002 "Could not drop table 'td'." with the table kept at 0 of its 20
// rows.
TEST(ddl_faults, drop_table_refused_at_its_last_step_says_the_rows_may_be_gone)
{
    const boost::system::error_code statuses[] = {
        yvo::client::map_error(yvo_e_internal_remote),
        {EIO, boost::system::generic_category()},
    };
    for (const auto & status : statuses) {
        SCOPED_TRACE(status.message());
        two_nodes c;
        c.make_table();
        const std::size_t at = c.schema_node();
        c.nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(at).carried = {node::carried_fault::status, 1, status,
                                      protocol::common::remove::number};
        });
        const yvo_error_t code = c.query("DROP TABLE td");
        const std::string message = last_error(c.handle).second;
        const std::string after = c.state();
        std::printf("DROP TABLE refused at its entry (%s): 0x%08X \"%s\"; after: %s\n",
                    status.message().c_str(), code, message.c_str(), after.c_str());

        EXPECT_EQ(code, yvo_e_partial_failure) << message;
        EXPECT_NE(message.find("the table is kept, but its rows may have been erased"), std::string::npos)
            << message;
        EXPECT_EQ(message.find("Could not"), std::string::npos) << message;
        EXPECT_FALSE(believer_runs_again(code, message)) << message;
        EXPECT_EQ(after, "v w : 0 0");
        EXPECT_EQ(c.query("DROP TABLE td"), yvo_e_ok) << last_error(c.handle).second;
        EXPECT_EQ(c.state(), "no table td");
    }
}

// DROP TABLE erases the table's rows on every node before it removes the
// table's entry, whose request is never sent twice: when that request's
// answer is lost, the table may be gone or kept, but its rows are gone
// either way, and the answer says so. Before: "...; its answer was lost; the
// table may have been dropped." of a table kept without its rows.
TEST(ddl_faults, a_drop_table_whose_last_answer_was_lost_says_its_rows_were_erased)
{
    const char * kinds[] = {"a table", "an aggregated table"};
    const node::fault faults[] = {node::fault::drop, node::fault::lose_request};
    for (const std::string kind : kinds)
        for (const auto fault : faults) {
            const bool applied = fault == node::fault::drop;
            SCOPED_TRACE(kind + (applied ? ", removed, its answer lost" : ", the removal lost on its way"));
            two_nodes c;
            if (kind == "a table") {
                c.make_table();
            } else {
                ASSERT_EQ(
                    c.query("CREATE AGGREGATED TABLE td (v INT64) TUMBLINGWINDOW(1s) AS SELECT $timestamp, "
                            "sum(v) OVER $window AS total"),
                    yvo_e_ok)
                    << last_error(c.handle).second;
                ASSERT_EQ(c.query("INSERT INTO td ($timestamp, v) VALUES (2024-05-01T08:00:00, 3), "
                                  "(2024-05-01T09:00:00, 10)"),
                          yvo_e_ok)
                    << last_error(c.handle).second;
            }
            const auto before = run_query(c.handle, "SELECT * FROM td");
            ASSERT_EQ(before.code, yvo_e_ok) << before.message;
            ASSERT_FALSE(before.rows.empty());
            const std::size_t at = c.schema_node();
            c.nodes.change_faults([&](node::fault_switches & f) {
                f.nodes.at(at).reply = {fault, 1, milliseconds{0}, protocol::common::remove::number};
            });
            const yvo_error_t code = c.query("DROP TABLE td");
            const std::string message = last_error(c.handle).second;
            c.heal();
            const auto after = run_query(c.handle, "SELECT * FROM td");
            std::printf("DROP TABLE of %s, %s: 0x%08X \"%s\"; after: 0x%08X, %zu rows\n", kind.c_str(),
                        applied ? "its answer lost" : "lost on its way", code, message.c_str(), after.code,
                        after.rows.size());

            EXPECT_EQ(code, yvo_e_partial_failure) << message;
            EXPECT_NE(message.find("; its rows were erased, and the table may have been dropped."),
                      std::string::npos)
                << message;
            // Gone, or kept without a row.
            if (after.code != yvo_e_alias_not_found) {
                EXPECT_EQ(after.code, yvo_e_ok) << after.message;
                EXPECT_TRUE(after.rows.empty());
            }
            EXPECT_EQ(after.code == yvo_e_alias_not_found, applied);
        }
}

// CREATE AGGREGATED TABLE makes the table's root and its bucket in one
// transaction. A bucket whose answer is garbled or lost beside a rollback
// its node refuses or loses: the statement sends the rollback again, as
// CREATE TABLE ... WITH TAGS does for its tags, and the answer says what
// stands: a failure once the table reads absent ("nothing of the statement
// stands"), after which the statement run again makes the table, or a
// success when the statement ran again itself. Before: a plain 0xA3000031
// (garbled) or "already exists" (the bucket's creation sent again after its
// answer was lost) with the table left made.
TEST(ddl_faults, a_creation_whose_rollback_is_refused_or_lost_says_what_stands)
{
    const char * statements[] = {
        "CREATE AGGREGATED TABLE td (v INT64) INFINITEWINDOW() AS SELECT $timestamp, sum(v) OVER $window AS "
        "s",
        "CREATE TABLE td ($timestamp TIMESTAMP, v INT64) WITH TAGS = ['ta']",
    };
    const auto rollback = protocol::common::set_transaction_state::number;
    const boost::system::error_code refused{EIO, boost::system::generic_category()};
    struct fault_pair
    {
        const char * what;
        // On every node, for the step after the table's root.
        node::reply_fault second_reply;
        node::carried_reply_fault second_carried;
        // On the table's node, for the rollback.
        node::reply_fault rollback_reply;
        node::carried_reply_fault rollback_carried;
    };
    for (const std::string statement : statements) {
        const bool aggregated = statement.find("AGGREGATED") != std::string::npos;
        const std::uint16_t second = aggregated ? protocol::ts::create_aggregated_table_bucket::number
                                                : protocol::tag::leaf_insert::number;
        const fault_pair pairs[] = {
            {"a garbled reply beside a refused rollback",
             {node::fault::wrong_reply, 1, milliseconds{0}, second},
             {},
             {},
             {node::carried_fault::status, 1, refused, rollback}},
            {"a garbled reply beside a rollback lost twice",
             {},
             {node::carried_fault::extra_byte, 1, {}, second},
             {node::fault::lose_request, 2, milliseconds{0}, rollback},
             {}},
            {"a dropped reply beside a refused rollback",
             {node::fault::drop, 1, milliseconds{0}, second},
             {},
             {},
             {node::carried_fault::status, 1, refused, rollback}},
        };
        for (const auto & pair : pairs) {
            SCOPED_TRACE(statement + ", " + pair.what);
            two_nodes c;
            const std::size_t table_node = c.schema_node();
            c.nodes.change_faults([&](node::fault_switches & f) {
                for (auto & one : f.nodes) {
                    one.reply = pair.second_reply;
                    one.carried = pair.second_carried;
                }
                if (pair.rollback_reply.kind != node::fault::none)
                    f.nodes.at(table_node).reply = pair.rollback_reply;
                if (pair.rollback_carried.kind != node::carried_fault::none)
                    f.nodes.at(table_node).carried = pair.rollback_carried;
            });
            const yvo_error_t code = c.query(statement);
            const std::string message = last_error(c.handle).second;
            c.heal();
            const bool stands = run_query(c.handle, "SHOW TABLE td").code == yvo_e_ok;
            std::printf("%s, %s: 0x%08X \"%s\"; the table %s\n",
                        aggregated ? "CREATE AGGREGATED TABLE" : "WITH TAGS", pair.what, code,
                        message.c_str(), stands ? "stands" : "is absent");

            EXPECT_NE(code, yvo_e_alias_already_exists) << message;
            if (code == yvo_e_ok) {
                EXPECT_TRUE(stands);
            } else if (believer_runs_again(code, message)) {
                EXPECT_NE(message.find("nothing of the statement stands"), std::string::npos) << message;
                EXPECT_FALSE(stands) << "a failure made nothing";
                EXPECT_EQ(c.query(statement), yvo_e_ok) << last_error(c.handle).second;
            }
            EXPECT_NE(c.query(statement), yvo_e_ok) << "the table stands: run again, it is refused";
        }
    }
}

} // namespace YVO_FILE_ID
