// GRANT and REVOKE on two test nodes, the one that holds the table meeting
// a fault at the change of its access list. The change leaves the list the
// same however often it is applied: an answer lost or unreadable is sent
// once more, and a statement that cannot tell what the node did answers
// "may have been granted / revoked", never a plain failure, which says that
// nothing changed (for a REVOKE: that the right is still held). The grants
// are read back on a fresh handle once the node is whole again.

#include "serialization/protocol/common/acl_messages.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"
#include "scratch_folder.hpp"
#include "support/within_bound.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace protocol = yvo::protocol;
namespace node = yvo::test_node;
using std::chrono::milliseconds;

constexpr int calls_timeout_ms = 1'000;

// User bob (uid 12) and table a. SELECT is 2, INSERT 4. bob's security
// file lies in a folder of the test's own: two runs of the tests at once
// would otherwise write one file.
struct granting : connected_cluster
{
    scratch_folder folder_{"yvo-grant-faults"};

    granting() : connected_cluster{2}
    {
        EXPECT_EQ(yvo_option_set_timeout(handle, calls_timeout_ms), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_stabilization_max_wait(handle, 1'000), yvo_e_ok);
        expect_ok("CREATE USER 'bob' UID 12 USER_SECURITY_FILE '" + (folder_.path / "bob.json").string() +
                  "'");
        expect_ok("CREATE TABLE a ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
    }

    void expect_ok(const std::string & text)
    {
        const auto out = run_query(handle, text);
        EXPECT_EQ(out.code, yvo_e_ok) << text << ": " << last_error(handle).second;
    }

    // bob's privileges on a, as a fresh handle reads them: "6", or "none".
    std::string privileges()
    {
        open_handle fresh;
        EXPECT_EQ(yvo_connect(fresh, nodes.uri().c_str()), yvo_e_ok);
        const auto out = run_query(fresh, "SHOW GRANTS ON a");
        EXPECT_EQ(out.code, yvo_e_ok) << last_error(fresh).second;
        for (const auto & row : out.rows)
            if (row.size() == 4 && row[1] == "12") return row[2];
        return "none";
    }

    std::string endpoint_of(std::size_t index) const
    {
        return "127.0.0.1:" + std::to_string(nodes.endpoint(index).port());
    }

    std::size_t table_node() { return owner_of("a"); }
};

struct statement
{
    const char * what;
    std::string text;
    // The privileges set before the statement.
    const char * setup;
    std::string before;
    std::string after;
    const char * may_have;
};

const statement statements[] = {
    {"GRANT", "GRANT SELECT, INSERT ON a TO bob", nullptr, "none", "6",
     "the privileges may have been granted."},
    {"REVOKE", "REVOKE INSERT ON a FROM bob", "GRANT SELECT, INSERT ON a TO bob", "6", "2",
     "the privileges may have been revoked."},
};

// What the node that holds the table does at the change of the list.
struct acl_fault
{
    const char * what;
    std::function<void(node::node_faults &)> set;
    // The statement's code: 0, or the unknown outcome.
    yvo_error_t code;
};

constexpr auto set_acl = protocol::common::set_acl::number;

const acl_fault acl_faults[] = {
    {"reply dropped",
     [](node::node_faults & f) {
         f.reply = {node::fault::drop, 1, {}, set_acl};
     },
     yvo_e_ok},
    {"late",
     [](node::node_faults & f) {
         f.reply = {node::fault::delay, 1, milliseconds{1'300}, set_acl};
     },
     yvo_e_ok},
    {"bare result",
     [](node::node_faults & f) {
         f.carried = {node::carried_fault::bare_result, 1, {}, set_acl};
     },
     yvo_e_ok},
    {"bare result x2",
     [](node::node_faults & f) {
         f.carried = {node::carried_fault::bare_result, 2, {}, set_acl};
     },
     yvo_e_partial_failure},
    // Applies the change, then its process ends: the copy sent again is
    // refused.
    {"ends after applying",
     [](node::node_faults & f) {
         f.reply = {node::fault::end, 1, {}, set_acl};
     },
     yvo_e_partial_failure},
    // Holds the change, and every request after it, until it resumes.
    {"frozen",
     [](node::node_faults & f) {
         f.reply = {node::fault::freeze, 1, {}, set_acl};
     },
     yvo_e_partial_failure},
};

// Found by the fault round: a REVOKE answered 0xD300000E "Connection
// refused." (never reached) after the node took the right away, and a
// frozen node held twelve copies for 12.3 s at a 1 s time-out.
TEST(grant_faults, a_change_whose_answer_is_lost_or_unreadable_answers_what_it_did)
{
    for (const auto & kind : statements)
        for (const auto & fault : acl_faults) {
            SCOPED_TRACE(std::string{kind.what} + ", " + fault.what);
            granting c;
            if (kind.setup != nullptr) c.expect_ok(kind.setup);
            ASSERT_EQ(c.privileges(), kind.before);
            const std::size_t at = c.table_node();
            const std::size_t sent_before = c.sent(set_acl).size();
            c.nodes.change_faults([&](node::fault_switches & f) { fault.set(f.nodes.at(at)); });

            const auto start = std::chrono::steady_clock::now();
            const yvo_error_t code = run_query(c.handle, kind.text).code;
            const auto took = std::chrono::steady_clock::now() - start;
            const std::string message = last_error(c.handle).second;
            c.nodes.change_faults([&](node::fault_switches & f) {
                f.nodes.at(at).reply = {};
                f.nodes.at(at).carried = {};
                f.nodes.at(at).silent = false;
            });
            c.nodes.set_refusing(at, false);
            const std::size_t sent = c.sent(set_acl).size() - sent_before;
            const std::string after = c.privileges();
            std::printf("%s, %s: 0x%08X \"%s\" after %lld ms, %zu sent; before: %s, after: %s\n", kind.what,
                        fault.what, code, message.c_str(),
                        static_cast<long long>(std::chrono::duration_cast<milliseconds>(took).count()), sent,
                        kind.before.c_str(), after.c_str());

            EXPECT_EQ(after, kind.after) << "the node applied the change";
            EXPECT_EQ(code, fault.code) << message;
            if (code == yvo_e_partial_failure) {
                EXPECT_NE(message.find(": the request reached node " + c.endpoint_of(at) + " ("),
                          std::string::npos)
                    << message;
                EXPECT_NE(message.find(kind.may_have), std::string::npos) << message;
            }
            // Once and once more, each within the time-out (and the second
            // sending's connection): never the attempts of every layer.
            EXPECT_LE(sent, 2U);
            EXPECT_TRUE(yvo::test::within(took, {.waits = milliseconds{3 * calls_timeout_ms},
                                                 .waits_are = "a time-out for each sending and for the "
                                                              "second one's connection",
                                                 .margin = milliseconds{5000}}));
        }
}

} // namespace YVO_FILE_ID
