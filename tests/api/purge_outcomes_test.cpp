// What yvo_purge_all answers when the purge meets a fault on some node, on
// three nodes each holding entries: a plain failure only when no node purged
// (every node refused it), and otherwise a partial failure whose text names
// the nodes that purged, those that kept their entries with their codes, and
// those whose answer was lost after they may have purged. Each case reads
// the nodes' stores after the faults are lifted, so that the answer is
// judged against what the cluster holds, and whether each node is left with
// its migration and replication stopped.

#include "errors/map_error.hpp"

#include "connected_cluster.hpp"

#include <yvo/admin.h>
#include <yvo/blob.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;

constexpr std::uint16_t purge_message = 20;
constexpr std::uint16_t range_updater_message = 25;
// Each node's budget; the late purge is carried out well past it.
constexpr int purge_timeout_ms = 1'000;
constexpr std::chrono::milliseconds late_by{2'500};

std::string node_text(connected_cluster & c, std::size_t node)
{
    return "127.0.0.1:" + std::to_string(c.nodes.endpoint(node).port());
}

// How many entries each node stores.
std::vector<std::size_t> stored_per_node(connected_cluster & c)
{
    std::vector<std::size_t> counts;
    c.nodes.change_stores([&](test_node::stores & data) {
        for (auto & node : data.entries)
            node.with_contents(
                [&](test_node::entry_store::contents & store) { counts.push_back(store.entries.size()); });
    });
    return counts;
}

// Blobs until every node holds at least one.
void fill_every_node(connected_cluster & c)
{
    for (int k = 0; k < 64; ++k) {
        const auto counts = stored_per_node(c);
        if (std::ranges::none_of(counts, [](std::size_t n) { return n == 0; })) return;
        const std::string alias = "e" + std::to_string(k);
        ASSERT_EQ(yvo_blob_put(c.handle, alias.c_str(), "x", 1, 0), yvo_e_ok);
    }
    FAIL() << "some node holds no entry";
}

void refuse_on(test_node::fault_switches & f, std::size_t node)
{
    f.nodes.at(node).failing_message = purge_message;
    f.nodes.at(node).failing_message_status = client::map_error(yvo_e_internal_remote);
}

// A purge under `faults` of a cluster whose every node holds entries, and
// its answer once the faults are lifted (which waits for every request
// still on its way).
struct faulted_purge
{
    yvo_error_t code = yvo_e_ok;
    yvo_error_t last_code = yvo_e_ok;
    std::string message;
};

faulted_purge purge_under(connected_cluster & c,
                          const std::function<void(test_node::fault_switches &)> & faults)
{
    fill_every_node(c);
    c.nodes.change_faults(faults);
    faulted_purge out;
    out.code = yvo_purge_all(c.handle, purge_timeout_ms);
    std::tie(out.last_code, out.message) = last_error(c.handle);
    c.nodes.change_faults([](test_node::fault_switches & f) {
        for (auto & node : f.nodes)
            node = {};
    });
    return out;
}

struct purge_case
{
    const char * name;
    std::function<void(test_node::fault_switches &)> faults;
    yvo_error_t expected;
    // Which nodes keep their entries once the faults are lifted.
    std::vector<bool> kept;
    // The last error after "at yvo_purge_all: ", with {0}, {1}, {2} the
    // nodes' addresses, {3} the refusal's text and {4} that of an answer
    // that cannot be read; or, where the text of a
    // lost answer's code varies, nullptr and a part of it.
    const char * message;
    const char * part = nullptr;
};

std::vector<purge_case> purge_cases()
{
    const std::string refused = yvo_error(yvo_e_internal_remote);
    return {
        {"one node refuses",
         [](test_node::fault_switches & f) { refuse_on(f, 1); },
         yvo_e_partial_failure,
         {false, true, false},
         "Purging the cluster: nodes {0}, {2} purged their entries; node {1} ({3}) refused it: its entries "
         "are kept. Run the purge again to purge what is left."},
        {"two nodes refuse",
         [](test_node::fault_switches & f) {
             refuse_on(f, 0);
             refuse_on(f, 2);
         },
         yvo_e_partial_failure,
         {true, false, true},
         "Purging the cluster: node {1} purged its entries; nodes {0} ({3}), {2} ({3}) refused it: their "
         "entries are kept. Run the purge again to purge what is left."},
        {"every node refuses",
         [](test_node::fault_switches & f) {
             for (std::size_t n = 0; n < 3; ++n)
                 refuse_on(f, n);
         },
         yvo_e_internal_remote,
         {true, true, true},
         "{3}"},
        {"one node's answer is lost after it purged",
         [](test_node::fault_switches & f) {
             f.nodes.at(2).reply = {test_node::fault::drop, 10, {}, purge_message};
         },
         yvo_e_partial_failure,
         {false, false, false},
         nullptr,
         "Purging the cluster: nodes {0}, {1} purged their entries; the request reached node {2} ("},
        {"one node's request is late, past its budget",
         [](test_node::fault_switches & f) {
             f.nodes.at(0).reply = {test_node::fault::late_request, 1, late_by, purge_message};
         },
         yvo_e_partial_failure,
         {false, false, false},
         nullptr,
         "Purging the cluster: nodes {1}, {2} purged their entries; the request reached node {0} (The "
         "operation "
         "timed out.); its answer was lost: its entries may have been purged. Run the purge again"},
        {"one node refuses, another's answer is lost",
         [](test_node::fault_switches & f) {
             refuse_on(f, 0);
             f.nodes.at(1).reply = {test_node::fault::drop, 10, {}, purge_message};
         },
         yvo_e_partial_failure,
         {true, false, false},
         nullptr,
         "Purging the cluster: node {2} purged its entries; the request reached node {1} ("},
        {"one node's answer cannot be read after it purged",
         [](test_node::fault_switches & f) {
             f.nodes.at(1).reply = {test_node::fault::wrong_reply, 1, {}, purge_message};
         },
         yvo_e_partial_failure,
         {false, false, false},
         "Purging the cluster: nodes {0}, {2} purged their entries; node {1} ({4}) gave an answer that "
         "cannot "
         "be read: its entries may have been purged. Run the purge again to purge what is left."},
        {"no node's answer can be read, every node purged",
         [](test_node::fault_switches & f) {
             for (std::size_t n = 0; n < 3; ++n)
                 f.nodes.at(n).reply = {test_node::fault::wrong_reply, 1, {}, purge_message};
         },
         yvo_e_partial_failure,
         {false, false, false},
         "Purging the cluster: nodes {0} ({4}), {1} ({4}), {2} ({4}) gave answers that cannot be read: their "
         "entries may have been purged. Run the purge again to purge what is left."},
        {"every node purged, the restart is refused",
         [](test_node::fault_switches & f) {
             f.nodes.at(1).carried = {test_node::carried_fault::status, 1,
                                      client::map_error(yvo_e_internal_remote), range_updater_message, 1};
         },
         yvo_e_partial_failure,
         {false, false, false},
         "Purging the cluster: every node purged its entries. Restarting migration and replication failed "
         "on node {1} ({3}): they may be left stopped there; run the purge again to restart them."},
    };
}

TEST(purge_outcomes, a_failure_is_plain_only_when_no_node_may_have_purged)
{
    for (const auto & test : purge_cases()) {
        SCOPED_TRACE(test.name);
        connected_cluster c{3};
        const auto [code, last_code, message] = purge_under(c, test.faults);
        EXPECT_EQ(code, test.expected) << message;
        EXPECT_EQ(last_code, test.expected);
        const auto counts = stored_per_node(c);
        ASSERT_EQ(counts.size(), 3U);
        for (std::size_t n = 0; n < 3; ++n)
            EXPECT_EQ(counts[n] != 0, test.kept[n]) << "node " << n;
        const auto words = [&](const char * text) {
            return fmt::format(fmt::runtime(text), node_text(c, 0), node_text(c, 1), node_text(c, 2),
                               yvo_error(yvo_e_internal_remote), yvo_error(yvo_e_invalid_reply));
        };
        if (test.message != nullptr) {
            EXPECT_EQ(message, "at yvo_purge_all: " + words(test.message));
        } else {
            // The node whose outcome is unknown is named as such.
            EXPECT_NE(message.find(words(test.part)), std::string::npos) << message;
            EXPECT_NE(message.find("its answer was lost: its entries may have been purged"),
                      std::string::npos)
                << message;
            for (std::size_t n = 0; n < 3; ++n) {
                if (test.kept[n]) {
                    EXPECT_NE(message.find(node_text(c, n) + " (" + yvo_error(yvo_e_internal_remote) +
                                           ") refused it: its entries are kept"),
                              std::string::npos)
                        << message;
                }
            }
        }
        // Run again without faults, the purge erases what is left.
        EXPECT_EQ(yvo_purge_all(c.handle, purge_timeout_ms), yvo_e_ok) << last_error(c.handle).second;
        for (const auto count : stored_per_node(c))
            EXPECT_EQ(count, 0U);
    }
}

// A stop that failed purged nothing, but a node that carried it out, or may
// carry it out yet, is left with migration and replication stopped when its
// restart failed or came first: the answer says so and names the node,
// rather than a plain failure that tells that nothing changed. A stop no
// node carried out stays a plain failure.
TEST(purge_outcomes, a_failed_stop_names_the_nodes_it_may_leave_stopped)
{
    struct stop_case
    {
        const char * name;
        std::function<void(test_node::fault_switches &)> faults;
        yvo_error_t expected;
        std::vector<bool> stopped;
        // Parts of the last error, with {0}, {1}, {2} the nodes' addresses.
        std::vector<const char *> parts;
    };
    const auto refuse_stop = [](test_node::node_faults & f) {
        f.carried = {test_node::carried_fault::status, 1, client::map_error(yvo_e_internal_remote),
                     range_updater_message};
    };
    const stop_case cases[] = {
        {"node 0's stop is late, past its budget: it comes after the restart",
         [](test_node::fault_switches & f) {
             f.nodes.at(0).reply = {test_node::fault::late_request, 1, late_by, range_updater_message};
         },
         yvo_e_partial_failure,
         {true, false, false},
         {"Purging the cluster: nothing was purged: stopping migration and replication failed (The operation "
          "timed out.); they may be left stopped on node {0} (The operation timed out.): the stop reached it "
          "and its answer was lost, so it may come after the restart. Run the purge again to restart them."}},
        {"node 1 refuses the stop, node 0 its restart",
         [&](test_node::fault_switches & f) {
             refuse_stop(f.nodes.at(1));
             f.nodes.at(0).carried = {test_node::carried_fault::status, 1,
                                      client::map_error(yvo_e_internal_remote), range_updater_message, 1};
         },
         yvo_e_partial_failure,
         {true, false, false},
         {"Purging the cluster: nothing was purged: stopping migration and replication failed (",
          "); they are left stopped on node {0} (",
          "): its restart failed. Run the purge again to restart them."}},
        {"node 1 refuses the stop, every restart succeeds",
         [&](test_node::fault_switches & f) { refuse_stop(f.nodes.at(1)); },
         yvo_e_internal_remote,
         {false, false, false},
         {}},
    };
    for (const auto & test : cases) {
        SCOPED_TRACE(test.name);
        connected_cluster c{3};
        const auto [code, last_code, message] = purge_under(c, test.faults);
        EXPECT_EQ(code, test.expected) << message;
        EXPECT_EQ(last_code, test.expected);
        EXPECT_EQ(c.migration_stopped(), test.stopped);
        for (const auto count : stored_per_node(c))
            EXPECT_NE(count, 0U) << "nothing was purged";
        for (const char * part : test.parts) {
            const std::string text =
                fmt::format(fmt::runtime(part), node_text(c, 0), node_text(c, 1), node_text(c, 2));
            EXPECT_NE(message.find(text), std::string::npos) << message << "\nlacks: " << text;
        }
        // The fix the answer names: the purge run again restarts them.
        EXPECT_EQ(yvo_purge_all(c.handle, purge_timeout_ms), yvo_e_ok) << last_error(c.handle).second;
        EXPECT_EQ(c.migration_stopped(), (std::vector<bool>{false, false, false}));
    }
}

} // namespace YVO_FILE_ID
