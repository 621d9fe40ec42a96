// Faults the fault soak (tests/soak) found, each with the seed that found
// it, reduced to the one call and the one fault that show it.

#include "client/tables/update_where_message.hpp"
#include "serialization/protocol/control/admin_messages.hpp"

#include "node/stores/stores.hpp"
#include "node/test_node.hpp"

#include "serialization/protocol/blob_messages.hpp"
#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/batch_push.hpp"
#include "serialization/protocol/ts/table_listings.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"
#include "read_rows.hpp"
#include "support/temporary_folder.hpp"
#include "support/within_bound.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace node = yvo::test_node;
using std::chrono::milliseconds;

// A new empty folder under the temporary directory, for the key and COPY
// files a case writes; the case removes it.
std::filesystem::path scratch_folder(const char * prefix)
{
    return yvo::test::make_temporary_folder(prefix);
}

// Runs one statement; its result table is released.
yvo_error_t run_statement(connected_cluster & c, const char * text)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t code = yvo_query(c.handle, text, &result);
    yvo_release(c.handle, result);
    return code;
}

// Found by seed 1 (operation 11) and seed 11: a bulk read of a whole table
// of ten-second shards whose shard listing met a reply fault cut 1970 to
// the year 5000 into ten-second requests, and ran out of memory (gigabytes
// within a second) before it sent any. It fails with the listing's code now.
TEST(soak_found_faults, a_bulk_read_whose_shard_listing_fails_answers_the_listing_failure)
{
    const node::fault kinds[] = {node::fault::short_reply, node::fault::single_reply};
    for (const auto kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        connected_cluster c{3};
        ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
        ASSERT_EQ(run_statement(c, "CREATE TABLE t ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 10s"),
                  yvo_e_ok);
        ASSERT_EQ(
            run_statement(
                c, "INSERT INTO t ($timestamp, v) VALUES (2024-01-01T00:00:00, 1), (2024-01-01T00:00:15, 2)"),
            yvo_e_ok);
        // The listing of the shards, which the read makes after it read
        // the table's move watch.
        c.nodes.change_faults([&](node::fault_switches & f) {
            for (auto & one : f.nodes)
                one.reply = {kind, 1, std::chrono::milliseconds{0}, yvo::protocol::ts::get_shards::number};
        });

        const char * columns[] = {"v"};
        const yvo_bulk_reader_table_t table{"t", nullptr, 0};
        yvo_bulk_reader_t reader = nullptr;
        const auto started = std::chrono::steady_clock::now();
        const yvo_error_t code = yvo_bulk_reader_fetch(c.handle, columns, 1, &table, 1, &reader);
        const auto took = std::chrono::steady_clock::now() - started;
        const auto [last_code, message] = last_error(c.handle);
        yvo_release(c.handle, reader);

        EXPECT_EQ(code, last_code);
        EXPECT_NE(code, yvo_e_ok);
        EXPECT_NE(code, yvo_e_no_memory_local) << message;
        EXPECT_NE(message.find("Could not list the shards of table 't' ("), std::string::npos) << message;
        EXPECT_NE(message.find("): the read spans more than 65536 shards, too many to ask each one."),
                  std::string::npos)
            << message;
        EXPECT_TRUE(yvo::test::within(took, yvo::test::hang_bound(std::chrono::seconds{100})));

        // Once the faults end the same read gives both rows.
        c.nodes.change_faults([](node::fault_switches & f) {
            for (auto & one : f.nodes)
                one.reply = {};
        });
        const auto values = [&] {
            std::size_t rows = 0;
            reader = nullptr;
            EXPECT_EQ(yvo_bulk_reader_fetch(c.handle, columns, 1, &table, 1, &reader), yvo_e_ok);
            for (;;) {
                yvo_exp_batch_push_table_data_t * data = nullptr;
                if (yvo_bulk_reader_get_data(reader, &data, 0) != yvo_e_ok) break;
                rows += data->row_count;
                yvo_release(c.handle, data);
            }
            yvo_release(c.handle, reader);
            return rows;
        }();
        EXPECT_EQ(values, 2u);
    }
}

// The nodes that registered user `name`.
std::set<std::size_t> registered_on(connected_cluster & c, const std::string & name)
{
    std::set<std::size_t> out;
    c.nodes.change_stores([&](node::stores & data) {
        for (std::size_t n = 0; n < c.nodes.size(); ++n)
            data.admin[n].with_contents([&](node::admin_store::contents & held) {
                if (held.users.contains(name)) out.insert(n);
            });
    });
    return out;
}

// The next `times` answers of `node` to a user change meet `kind`; the walk
// of the ring the change takes first is answered as usual.
void user_change_meets(connected_cluster & c, std::size_t node, node::fault kind, std::uint32_t times)
{
    c.nodes.change_faults([&](node::fault_switches & f) {
        f.nodes.at(node).reply = {
            .kind = kind, .times = times, .message = yvo::protocol::control::user_management::number};
    });
}

// Found by seeds 14, 3785583561 and 105: CREATE USER sent to every node,
// with one node stopped or ending after it registered the user, answered
// "Connection refused." as if nothing had been made and removed the key
// file, while the other nodes (or all three) kept the user: a user no one
// can log in as. The file stays now, and the answer says the user may be
// registered. Seed 590428850: node 1 refused it with a status of its own
// (13), answered as a local system error, which says that no node was
// reached, while nodes 0 and 2 registered the user.
TEST(soak_found_faults, a_create_user_some_node_may_have_registered_keeps_its_key_file)
{
    struct case_
    {
        const char * what;
        std::function<void(connected_cluster &)> set;
        std::set<std::size_t> registered;
    };
    const case_ cases[] = {
        {"node 2 stopped", [](connected_cluster & c) { c.nodes.set_refusing(2, true); }, {0, 1}},
        {"node 2 ends after registering",
         [](connected_cluster & c) { user_change_meets(c, 2, node::fault::end, 1); },
         {0, 1, 2}},
        {"node 1 loses its answer",
         [](connected_cluster & c) { user_change_meets(c, 1, node::fault::drop, 5); },
         {0, 1, 2}},
        {"node 1 refuses with a status of its own",
         [](connected_cluster & c) {
             c.nodes.change_faults([](node::fault_switches & f) {
                 f.nodes.at(1).carried = {node::carried_fault::status,
                                          2,
                                          {EACCES, boost::system::generic_category()},
                                          yvo::protocol::control::user_management::number};
             });
         },
         {0, 2}},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        connected_cluster c{3};
        ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
        const std::filesystem::path folder = scratch_folder("yvo-soak-users");
        const auto key_file = folder / "su.json";
        one.set(c);
        yvo_query_result_t * result = nullptr;
        const std::string text = "CREATE USER 'su' USER_SECURITY_FILE '" + key_file.string() + "'";
        const yvo_error_t code = yvo_query(c.handle, text.c_str(), &result);
        yvo_release(c.handle, result);
        const auto [last_code, message] = last_error(c.handle);
        c.nodes.set_refusing(2, false);

        EXPECT_EQ(code, yvo_e_partial_failure) << message;
        EXPECT_NE(
            message.find("Creating user 'su': the request may have reached some nodes before it failed; the "
                         "user may be registered there. The user security file '" +
                         key_file.string() +
                         "' is kept. Read the users (SHOW USER 'su') before running the statement again."),
            std::string::npos)
            << message;
        EXPECT_TRUE(std::filesystem::exists(key_file));
        EXPECT_EQ(registered_on(c, "su"), one.registered);
        std::filesystem::remove_all(folder);
    }
}

// Found by seeds 2036166473 and 1701132700: DROP USER with a node stopped,
// or a reply cut short, answered a plain failure while the other nodes
// dropped the user; run again it answered "not found".
TEST(soak_found_faults, a_drop_user_some_node_may_have_carried_out_is_a_partial_failure)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
    const std::filesystem::path folder = scratch_folder("yvo-soak-users");
    yvo_query_result_t * result = nullptr;
    const std::string create = "CREATE USER 'su' USER_SECURITY_FILE '" + (folder / "su.json").string() + "'";
    ASSERT_EQ(yvo_query(c.handle, create.c_str(), &result), yvo_e_ok);
    yvo_release(c.handle, result);
    c.nodes.set_refusing(2, true);
    const yvo_error_t code = yvo_query(c.handle, "DROP USER 'su'", &result);
    yvo_release(c.handle, result);
    const auto [last_code, message] = last_error(c.handle);
    c.nodes.set_refusing(2, false);

    EXPECT_EQ(code, yvo_e_partial_failure) << message;
    EXPECT_NE(
        message.find("Dropping users 'su': the request may have reached some nodes before it failed; the "
                     "change may have been made there. Read the users (SHOW USERS) before running the "
                     "statement again."),
        std::string::npos)
        << message;
    EXPECT_EQ(registered_on(c, "su"), (std::set<std::size_t>{2}));
    std::filesystem::remove_all(folder);
}

// Found by seed 6 (operation 80, the soak's schedule with rounds that leave
// a write's commit unanswered): CREATE USER, whose answer node 2 carried out
// and then lost on a connection kept from before, answered "An entry
// matching the provided alias already exists." and removed the key file,
// while every node had registered the user. The request had gone out once
// more on a fresh connection, and the node refused the copy of a change it
// had made. A DROP USER sent again so answered "not found" for the user it
// dropped. A user change now goes out once; the lost answer says that it
// may have been made.
TEST(soak_found_faults, a_user_change_whose_answer_a_node_lost_is_not_sent_again)
{
    struct case_
    {
        const char * what;
        const char * statement;
        const char * message;
        std::set<std::size_t> registered;
        // Whether the statement makes the user (else it drops one made first).
        bool creates;
    };
    const case_ cases[] = {
        {"CREATE USER",
         "CREATE USER 'su' USER_SECURITY_FILE '{file}'",
         "Creating user 'su': the request may have reached some nodes before it failed; the user may be "
         "registered there. The user security file '{file}' is kept. Read the users (SHOW USER 'su') before "
         "running the statement again.",
         {0, 1, 2},
         true},
        {"DROP USER",
         "DROP USER 'su'",
         "Dropping users 'su': the request may have reached some nodes before it failed; the change may have "
         "been made there. Read the users (SHOW USERS) before running the statement again.",
         {},
         false},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        connected_cluster c{3};
        ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
        const std::filesystem::path folder = scratch_folder("yvo-soak-users");
        const std::string key_file = (folder / "su.json").string();
        const auto with_file = [&](std::string text) {
            for (auto at = text.find("{file}"); at != std::string::npos; at = text.find("{file}"))
                text.replace(at, 6, key_file);
            return text;
        };
        // A first user change leaves a kept connection to every node, which
        // the change below then takes; DROP USER drops a user made so.
        const std::string first =
            one.creates ? "CREATE USER 'sv' USER_SECURITY_FILE '" + (folder / "sv.json").string() + "'"
                        : with_file("CREATE USER 'su' USER_SECURITY_FILE '{file}'");
        ASSERT_EQ(run_statement(c, first.c_str()), yvo_e_ok);
        c.nodes.change_faults([](node::fault_switches & f) {
            f.nodes.at(2).reply = {node::fault::drop, 1, milliseconds{0},
                                   yvo::protocol::control::user_management::number};
        });
        const yvo_error_t code = run_statement(c, with_file(one.statement).c_str());
        const auto [last_code, message] = last_error(c.handle);
        c.nodes.change_faults([](node::fault_switches & f) { f.nodes.at(2).reply = {}; });

        EXPECT_EQ(code, yvo_e_partial_failure) << message;
        EXPECT_NE(message.find(with_file(one.message)), std::string::npos) << message;
        EXPECT_EQ(registered_on(c, "su"), one.registered);
        EXPECT_TRUE(std::filesystem::exists(key_file)) << "the key of a user some node may hold is kept";
        std::filesystem::remove_all(folder);
    }
}

// Found by seed 4 (operation 52, the soak's schedule with rounds that leave
// a write's commit unanswered): a COPY of a table whose owner was silent
// took 24.6 s with the handle's time-out of one second, past what its
// sendings and the retrying layer's passes allow (16 s). Each pass asked
// the owner for the table's schema twice, three attempts of one time-out
// each: once to check that it is a time-series table, whose failure was
// left to the read that followed, then for the read itself. A check that
// cannot reach the owner now ends the pass with that failure. Seed
// 1733920471 (operation 2945) found the same of yvo_ts_expire_by_size
// (24.5 s), whose check of the table's kind left its failure to the
// metadata read. yvo_ts_set_ttl makes the same check, and ends within
// them.
TEST(soak_found_faults, a_table_call_while_a_node_is_silent_ends_within_its_time_outs)
{
    struct case_
    {
        const char * name;
        std::function<yvo_error_t(yvo_handle_t, const std::filesystem::path &)> call;
    };
    const auto copy_into = [](const std::filesystem::path & folder) {
        return "COPY (SELECT $timestamp, v, u FROM t) INTO '" + (folder / "copy.csv").string() +
               "' FORMAT CSV";
    };
    const std::vector<case_> cases{
        {"COPY", [&](yvo_handle_t h, const auto & folder) { return run_query(h, copy_into(folder)).code; }},
        {"yvo_ts_expire_by_size",
         [](yvo_handle_t h, const auto &) { return yvo_ts_expire_by_size(h, "t", 1'000); }},
        {"yvo_ts_set_ttl", [](yvo_handle_t h, const auto &) { return yvo_ts_set_ttl(h, "t", 3'600'000); }},
    };
    for (const auto & one : cases)
        for (std::size_t silent = 0; silent < 3; ++silent) {
            SCOPED_TRACE(testing::Message() << one.name << ", node " << silent << " silent");
            connected_cluster c{3};
            ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
            ASSERT_EQ(yvo_option_set_stabilization_max_wait(c.handle, 1'000), yvo_e_ok);
            ASSERT_EQ(
                run_statement(c, "CREATE TABLE t ($timestamp TIMESTAMP, v INT64, u INT64) SHARD_SIZE = 10s"),
                yvo_e_ok);
            const std::filesystem::path folder = scratch_folder("yvo-soak-silent");
            // The same call with every node answering, on a handle of its own
            // (the one under test keeps whatever it would have learnt): the
            // work of each pass.
            const auto plain = [&] {
                open_handle other;
                EXPECT_EQ(yvo_connect(other, c.nodes.uri().c_str()), yvo_e_ok);
                return yvo::test::time_of([&] { EXPECT_EQ(one.call(other, folder), yvo_e_ok); });
            }();
            std::filesystem::remove(folder / "copy.csv");
            c.nodes.set_fault(silent, node::fault::freeze, 1);
            const auto started = std::chrono::steady_clock::now();
            const yvo_error_t code = one.call(c.handle, folder);
            const auto took =
                std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
            const auto [last_code, message] = last_error(c.handle);
            c.nodes.change_faults([](node::fault_switches & f) {
                for (auto & node : f.nodes) {
                    node.reply = {};
                    node.silent = false;
                }
            });

            EXPECT_NE(code, yvo_e_ok) << message;
            EXPECT_EQ(last_code, code);
            // Eight sendings of a time-out each and three passes of the
            // retrying layer, each a wait for the ring and a time-out; the
            // passes' work.
            EXPECT_TRUE(yvo::test::within(
                took, {.waits = milliseconds{8 * 1'000 + 3 * (1'000 + 1'000)},
                       .waits_are = "the sendings' and the retrying passes' time-outs",
                       .baselines = {{4, plain, std::string{"the same call, every node answering"}}},
                       .margin = milliseconds{2'000}}))
                << message;
            EXPECT_FALSE(std::filesystem::exists(folder / "copy.csv")) << "a failed COPY leaves no file";
            std::filesystem::remove_all(folder);
        }
}

// Found by seed 3273628021 (operation 218: a wrong reply) and seed 7
// (operation 185, before the soak's schedule changed: a single reply): DROP
// TABLE, whose entry's owner removed the table and answered in a form the
// client cannot read, answered 0xA3000031 "Invalid reply from the remote
// host." and "Could not drop table", which says that the table stands,
// while it was gone. A reply that came back means the removal reached the
// node, which is never sent twice: the table may have been dropped.
TEST(soak_found_faults, a_drop_table_whose_answer_cannot_be_read_may_have_dropped_it)
{
    struct case_
    {
        const char * what;
        std::function<void(node::node_faults &)> set;
    };
    const std::uint16_t removal = yvo::protocol::common::remove::number;
    const case_ cases[] = {
        {"wrong reply",
         [&](node::node_faults & f) {
             f.reply = {node::fault::wrong_reply, 1, {}, removal};
         }},
        {"bare result",
         [&](node::node_faults & f) {
             f.carried = {node::carried_fault::bare_result, 1, {}, removal};
         }},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        connected_cluster c{3};
        ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
        ASSERT_EQ(run_statement(c, "CREATE TABLE t ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 10s"),
                  yvo_e_ok);
        const std::size_t owner = c.owner_of("t");
        c.nodes.change_faults([&](node::fault_switches & f) { one.set(f.nodes.at(owner)); });
        const yvo_error_t code = run_statement(c, "DROP TABLE t");
        const auto [last_code, message] = last_error(c.handle);
        c.nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(owner).reply = {};
            f.nodes.at(owner).carried = {};
        });

        EXPECT_EQ(code, yvo_e_partial_failure) << message;
        EXPECT_NE(
            message.find("Dropping table 't': the request reached node 127.0.0.1:" +
                         std::to_string(c.nodes.endpoint(owner).port()) +
                         " (Invalid reply from the remote "
                         "host.); its answer could not be read; its rows were erased, and the table may have "
                         "been dropped."),
            std::string::npos)
            << message;
        EXPECT_EQ(message.find("Could not drop table"), std::string::npos) << message;
        EXPECT_EQ(run_statement(c, "DROP TABLE t"), yvo_e_alias_not_found) << "the table is gone";
    }
}

// Found by seeds 404 (operation 940) and 405 (operation 1107): an UPDATE
// whose request a node carried out and whose answer it then lost (the
// connection closed unanswered, or cut mid-frame) answered success with its
// rows changed twice (u = u + 940 gave 1880). The request had gone out once
// more on a fresh connection, in the same transaction, and the node held
// both copies for the commit. A lost answer now fails the statement with
// nothing applied; a handle that waits for the ring to settle runs it again
// in a transaction of its own, which changes the rows once.
TEST(soak_found_faults, an_update_whose_answer_a_node_lost_changes_its_rows_once)
{
    struct case_
    {
        node::fault kind;
        int stabilization_wait_ms;
        yvo_error_t code;
        // Each row's u: 1 before the UPDATE, which adds 10.
        std::int64_t u;
    };
    const case_ cases[] = {
        {node::fault::drop, 0, yvo_e_connection_reset, 1},
        {node::fault::close_mid_frame, 0, yvo_e_connection_reset, 1},
        {node::fault::drop, 1'000, yvo_e_ok, 11},
        {node::fault::close_mid_frame, 1'000, yvo_e_ok, 11},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(testing::Message() << "fault " << static_cast<int>(one.kind) << ", stabilization wait "
                                        << one.stabilization_wait_ms << " ms");
        connected_cluster c{3};
        ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
        ASSERT_EQ(yvo_option_set_stabilization_max_wait(c.handle, one.stabilization_wait_ms), yvo_e_ok);
        const auto query = [&](const std::string & text) {
            yvo_query_result_t * result = nullptr;
            const yvo_error_t code = yvo_query(c.handle, text.c_str(), &result);
            yvo_release(c.handle, result);
            return code;
        };
        // One row a one-second shard, so that every node holds some.
        ASSERT_EQ(query("CREATE TABLE t ($timestamp TIMESTAMP, u INT64) SHARD_SIZE = 1s"), yvo_e_ok);
        std::string insert = "INSERT INTO t ($timestamp, u) VALUES ";
        constexpr int row_count = 12;
        for (int r = 0; r < row_count; ++r)
            insert += (r == 0 ? "" : ", ") + std::string{"(2024-01-01T00:00:"} + (r < 10 ? "0" : "") +
                      std::to_string(r) + ", 0)";
        ASSERT_EQ(query(insert), yvo_e_ok);
        // Every node answers an UPDATE once, so that the faulty answers
        // come on connections kept from before, as in the soak.
        ASSERT_EQ(query("UPDATE t SET u = u + 1"), yvo_e_ok);
        c.nodes.change_faults([&](node::fault_switches & f) {
            for (auto & faulty : f.nodes)
                faulty.reply = {one.kind, 1, {}, yvo::protocol::ts::update_where::number};
        });

        const yvo_error_t code = query("UPDATE t SET u = u + 10");
        const auto [last_code, message] = last_error(c.handle);
        c.nodes.change_faults([](node::fault_switches & f) {
            for (auto & faulty : f.nodes)
                faulty.reply = {};
        });

        EXPECT_EQ(code, one.code) << message;
        EXPECT_EQ(last_code, one.code);
        EXPECT_EQ(int64_column_values(c.handle, "t", "u", 120'000, 1'000),
                  std::vector<std::int64_t>(row_count, one.u));
    }
}

// Found by seed 2489255663 (operation 62): an INSERT of one row, whose only
// participant applied the commit and ended before it answered, answered
// "Connection refused." with "Could not list table columns.", claiming
// nothing was stored, while the row was. The commit went out on a pooled
// connection; the node closed it, and the one replay of the commit on a
// fresh connection was refused: that refusal hid that the first sending had
// gone out, so the commit counted as never delivered and the statement was
// run again after the ring was stabilised anew (its column listing then
// refused too). Had the node been back by then, the row would have been
// stored twice. The answer now says that the commit may have been applied.
TEST(soak_found_faults, an_insert_whose_only_participant_ends_after_the_commit_says_it_may_be_stored)
{
    struct case_
    {
        const char * what;
        const char * statement;
        std::vector<std::int64_t> after;
    };
    const case_ cases[] = {
        {"one row", "INSERT INTO t ($timestamp, v) VALUES (2023-11-14T23:15:20, 62000)", {1, 62000}},
        {"two rows of one shard",
         "INSERT INTO t ($timestamp, v) VALUES (2023-11-14T23:15:20, 62000), (2023-11-14T23:15:21, 62001)",
         {1, 62000, 62001}},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        connected_cluster c{3};
        ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
        ASSERT_EQ(yvo_option_set_stabilization_max_wait(c.handle, 1'000), yvo_e_ok);
        ASSERT_EQ(run_statement(c, "CREATE TABLE t ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 10s"),
                  yvo_e_ok);
        // A first row of the same shard leaves a pooled connection to its
        // node, which the commit below then takes.
        ASSERT_EQ(run_statement(c, "INSERT INTO t ($timestamp, v) VALUES (2023-11-14T23:15:10, 1)"),
                  yvo_e_ok);
        const auto pushes = c.sent(yvo::protocol::ts::batch_push::number);
        ASSERT_FALSE(pushes.empty());
        const std::size_t owner = pushes.back().node;
        c.nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(owner).reply = {node::fault::end, 1, milliseconds{0},
                                       yvo::protocol::common::set_transaction_state::number, 0};
        });
        const yvo_error_t code = run_statement(c, one.statement);
        const auto [last_code, message] = last_error(c.handle);
        c.nodes.change_faults([&](node::fault_switches & f) { f.nodes.at(owner).reply = {}; });
        c.nodes.set_refusing(owner, false);
        const auto rows = int64_column_values(c.handle, "t", "v", 120'000, 1'000);

        EXPECT_EQ(code, yvo_e_transaction_partial_failure) << message;
        EXPECT_NE(message.find("The commit was sent to the transaction's only participant, node 127.0.0.1:" +
                               std::to_string(c.nodes.endpoint(owner).port()) + " ("),
                  std::string::npos)
            << message;
        EXPECT_NE(
            message.find("which has not confirmed it: the changes may have been applied. The statement must "
                         "not be run again."),
            std::string::npos)
            << message;
        EXPECT_EQ(message.find("Could not list table columns."), std::string::npos) << message;
        EXPECT_EQ(rows, one.after) << "stored once";
    }
}

// Found by seed 4401 (operation 55): PUT TIMESTAMP answered that the entry
// already exists, a plain failure that says nothing was done, while its own
// request had made it. The node put the value, then an earlier answer of its
// own, an arc, was played back in place of the put's: on a plain link that
// reads as the node's word that another node owns the entry, so the put
// went out again and met the entry its first request had made. The arc
// played back gives the node the entry it was asked about, which no node
// that sends a request on answers: the put is not sent again, and the call
// says that it may have been made, for the statements and the flat calls
// alike.
TEST(soak_found_faults, a_put_answered_by_a_played_back_arc_may_have_made_the_entry)
{
    struct case_
    {
        const char * what;
        std::uint16_t message;
        std::function<yvo_error_t(connected_cluster &)> put;
        const char * note;
    };
    const auto statement = [](const char * text) {
        return [text](connected_cluster & c) { return run_statement(c, text); };
    };
    const case_ cases[] = {
        {"PUT BLOB", yvo::protocol::blob::put::number, statement("PUT BLOB e 'abc'"),
         "Putting blob 'e': the request reached node 127.0.0.1:{port} (Invalid reply from the remote "
         "host.); its answer could not be read; the blob may have been made. Read the blob before making "
         "the call again."},
        {"PUT STRING", yvo::protocol::string::put::number, statement("PUT STRING e 'abc'"),
         "the string may have been made"},
        {"PUT INTEGER", yvo::protocol::integer::put::number, statement("PUT INTEGER e 7"),
         "the integer may have been made"},
        {"PUT DOUBLE", yvo::protocol::double_::put::number, statement("PUT DOUBLE e 7.5"),
         "the double may have been made"},
        {"PUT TIMESTAMP", yvo::protocol::timestamp::put::number,
         statement("PUT TIMESTAMP e 2023-11-14T22:14:15"), "the timestamp may have been made"},
        {"yvo_blob_put", yvo::protocol::blob::put::number,
         [](connected_cluster & c) { return yvo_blob_put(c.handle, "e", "abc", 3, 0); },
         "the blob may have been made"},
        {"yvo_int_put", yvo::protocol::integer::put::number,
         [](connected_cluster & c) { return yvo_int_put(c.handle, "e", 7, 0); },
         "the integer may have been made"},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        connected_cluster c{1};
        ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
        // The node's last answer is its arc: a read it sends elsewhere at
        // each of its attempts.
        c.carried_fault(0, node::carried_fault::arc, 3);
        std::int64_t value = 0;
        ASSERT_NE(yvo_int_get(c.handle, "other", &value), yvo_e_ok);
        c.nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(0).carried = {};
            f.nodes.at(0).reply = {.kind = node::fault::previous_reply, .times = 1, .message = one.message};
        });
        const auto sent_before = c.sent(one.message).size();
        const yvo_error_t code = one.put(c);
        const auto [last_code, message] = last_error(c.handle);
        EXPECT_EQ(c.sent(one.message).size(), sent_before + 1) << "the put went out once";

        EXPECT_EQ(code, yvo_e_partial_failure) << message;
        std::string note = one.note;
        if (const auto at = note.find("{port}"); at != std::string::npos)
            note.replace(at, 6, std::to_string(c.nodes.endpoint(0).port()));
        EXPECT_NE(message.find(note), std::string::npos) << message;
        EXPECT_EQ(message.find("An entry matching the provided alias already exists."), std::string::npos)
            << message;
        EXPECT_EQ(run_statement(c, "PUT INTEGER e 1"), yvo_e_alias_already_exists)
            << "the first request made it";
    }
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

// Found by seed 9156117 (operation 37): a partial swap answered "The content
// does not match." and handed out an empty content while the blob held
// another. The node's refusal came as a bare result, out of the protocol's
// turn, which carries no content for the call to hand out and could be an
// earlier answer played back: the call says the swap may have been made,
// and hands out nothing.
TEST(soak_found_faults, a_swap_refused_in_a_bare_result_hands_out_no_content_as_the_blob_s)
{
    struct case_
    {
        const char * what;
        std::uint16_t message;
        std::function<yvo_error_t(yvo_handle_t, const void **, std::size_t *)> swap;
    };
    const case_ cases[] = {
        {"yvo_blob_compare_and_swap", yvo::protocol::blob::compare_and_swap::number,
         [](yvo_handle_t h, const void ** content, std::size_t * size) {
             return yvo_blob_compare_and_swap(h, "b", "new", 3, "other", 5, 0, content, size);
         }},
        {"yvo_reserved_blob_cas_partial", yvo::protocol::blob::compare_and_swap_partial::number,
         [](yvo_handle_t h, const void ** content, std::size_t * size) {
             return yvo_reserved_blob_cas_partial(h, "b", "NE", 2, "xx", 2, 1, 0, content, size);
         }},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        connected_cluster c{1};
        ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
        ASSERT_EQ(yvo_blob_put(c.handle, "b", "old", 3, 0), yvo_e_ok);
        c.nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(0).carried = {node::carried_fault::bare_result, 1, {}, one.message};
        });
        const void * content = nullptr;
        std::size_t size = 0;
        const yvo_error_t code = one.swap(c.handle, &content, &size);
        const auto [last_code, message] = last_error(c.handle);
        EXPECT_EQ(code, yvo_e_partial_failure) << message;
        EXPECT_NE(message.find("Swapping the content of blob 'b': the request reached node 127.0.0.1:" +
                               std::to_string(c.nodes.endpoint(0).port()) +
                               " (Invalid reply from the remote host.); its answer could not be read; the "
                               "content may have been swapped. Read the blob before making the call again."),
                  std::string::npos)
            << message;
        EXPECT_EQ(content, nullptr);
        if (content != nullptr) yvo_release(c.handle, content);
        const void * held = nullptr;
        std::size_t held_size = 0;
        ASSERT_EQ(yvo_blob_get(c.handle, "b", &held, &held_size), yvo_e_ok);
        EXPECT_EQ(std::string(static_cast<const char *>(held), held_size), "old");
        yvo_release(c.handle, held);
    }
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

// Found by seed 4021567733 (operation 3288): CREATE TABLE WITH TAGS answered
// 0 after two time-outs, and the table was gone at the read back. Two of the
// node's requests were held on their way past the time-out, each carried out
// later. Held from the third request on, the tags' write timed out and the
// statement's rollback came after the table was read as made: the answer
// was 0, and the rollback then took the table. A failure's rollback is now
// confirmed before the table is judged. An answer of 0 leaves the table once
// every request held has been carried out, a plain failure leaves none, and
// "may have" answers say so.
TEST(soak_found_faults, a_tagged_creation_answered_done_keeps_its_table_once_held_requests_land)
{
    for (const std::uint32_t skip : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
        SCOPED_TRACE("held from the request after " + std::to_string(skip));
        connected_cluster c{1};
        ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
        c.nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(0).reply = {
                .kind = node::fault::late_request, .times = 2, .delay = milliseconds{1'500}, .skip = skip};
        });
        const yvo_error_t code = run_statement(
            c, "CREATE TABLE t ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 10s WITH TAGS = ['ta', 'tb']");
        const auto [last_code, message] = last_error(c.handle);
        c.nodes.change_faults([](node::fault_switches & f) { f.nodes.at(0).reply = {}; });
        ASSERT_TRUE(c.nodes.wait_for_requests_on_their_way(milliseconds{10'000}));
        yvo_query_result_t * shown = nullptr;
        const yvo_error_t table = yvo_query(c.handle, "SHOW TABLE t", &shown);
        yvo_release(c.handle, shown);
        std::printf("held after %u: 0x%08X \"%s\"; SHOW TABLE t: 0x%08X\n", skip, code, message.c_str(),
                    table);
        if (code == yvo_e_ok) {
            EXPECT_EQ(table, yvo_e_ok) << "answered done, the table is gone";
        } else if (code != yvo_e_partial_failure && code != yvo_e_transaction_partial_failure) {
            EXPECT_NE(table, yvo_e_ok) << "a plain failure left the table: " << message;
        }
    }
}

} // namespace YVO_FILE_ID
