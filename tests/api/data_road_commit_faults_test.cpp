// Writes whose commit was decided, and DELETEs that some node carried out,
// on two test nodes, one of which meets a fault. Each case prints the code,
// the message and the rows before and after, then does what a client that
// believes the answer would: nothing after a success or after an answer
// that says the statement must not be run again, the statement once more
// after any other failure, which says that nothing was applied. The rows
// must then hold the change once.

#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"
#include "time/interval.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "read_rows.hpp"
#include "support/time_literal.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace protocol = yvo::protocol;
namespace node = yvo::test_node;
using std::chrono::milliseconds;

constexpr std::int64_t base_s = 1'700'000'000;
// One row per shard of a second: the rows of each write span both nodes.
constexpr std::int64_t row_count = 20;
constexpr int calls_timeout_ms = 1'000;
// The node that meets the faults; node 0 answers as usual.
constexpr std::size_t faulty = 1;

// The rows v = first .. first + count - 1, at second base_s + v.
std::vector<std::int64_t> run_of(std::int64_t first, std::int64_t count = row_count, std::int64_t added = 0)
{
    std::vector<std::int64_t> values;
    for (std::int64_t r = 0; r < count; ++r)
        values.push_back(first + r + added);
    return values;
}

std::vector<std::int64_t> joined(std::vector<std::int64_t> first, const std::vector<std::int64_t> & then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

using yvo::test::time_literal;

std::string text_of(const std::vector<std::int64_t> & values)
{
    if (values.empty()) return "no rows";
    return std::to_string(values.size()) + " rows, " + std::to_string(values.front()) + " .. " +
           std::to_string(values.back());
}

struct two_nodes : connected_cluster
{
    two_nodes() : connected_cluster{2}
    {
        EXPECT_EQ(yvo_option_set_timeout(handle, calls_timeout_ms), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_stabilization_max_wait(handle, 1'000), yvo_e_ok);
        const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                                   {"v", yvo_ts_column_int64, nullptr}};
        EXPECT_EQ(yvo_ts_create_ex(handle, "tx", 1'000, columns, 2, 0), yvo_e_ok);
        EXPECT_EQ(yvo_ts_create_ex(handle, "src", 1'000, columns, 2, 0), yvo_e_ok);
    }

    // Pushes run_of(first) into `table`, in one transaction.
    yvo_error_t push(std::int64_t first, const char * table = "tx")
    {
        std::vector<yvo_timespec_t> times;
        std::vector<std::int64_t> values = run_of(first);
        for (const auto v : values)
            times.push_back({base_s + v, 0});
        const yvo_exp_batch_push_column_t column{"v", yvo_ts_column_int64, values.data()};
        yvo_exp_batch_push_table_t pushed{};
        pushed.name = table;
        pushed.data = {times.size(), 1, times.data(), &column};
        return yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &pushed, nullptr, 1);
    }

    yvo_error_t query(const std::string & text)
    {
        yvo_query_result_t * result = nullptr;
        const yvo_error_t code = yvo_query(handle, text.c_str(), &result);
        yvo_release(handle, result);
        return code;
    }

    // The values of table tx, in time order, read once the faulty node is
    // whole again.
    std::vector<std::int64_t> values()
    {
        return int64_column_values(handle, "tx", "v", 120'000, calls_timeout_ms);
    }

    std::string endpoint_of(std::size_t index) const
    {
        return "127.0.0.1:" + std::to_string(nodes.endpoint(index).port());
    }
};

// What a client that believes the answer does next.
bool believer_runs_again(yvo_error_t code, const std::string & message)
{
    if (code == yvo_e_ok) return false;
    return message.find("must not be run again") == std::string::npos;
}

// A statement that changes rows of tx in a transaction over both nodes.
struct write_kind
{
    const char * what;
    std::function<yvo_error_t(two_nodes &)> call;
    // The rows once the call is applied once; before it: run_of(0).
    std::vector<std::int64_t> after;
};

std::vector<write_kind> write_kinds()
{
    return {
        {"UPDATE",
         [](two_nodes & c) { return c.query("UPDATE tx SET v = v + 1000 IN RANGE(2023-11-14, +1d)"); },
         run_of(0, row_count, 1'000)},
        {"INSERT",
         [](two_nodes & c) {
             std::string text = "INSERT INTO tx ($timestamp, v) VALUES ";
             for (const auto v : run_of(100)) {
                 if (v != 100) text += ", ";
                 text += "(" + time_literal(base_s + v) + ", " + std::to_string(v) + ")";
             }
             return c.query(text);
         },
         joined(run_of(0), run_of(100))},
        {"INSERT ... SELECT",
         [](two_nodes & c) { return c.query("INSERT INTO tx SELECT $timestamp, v FROM src"); },
         joined(run_of(0), run_of(200))},
        {"transactional push", [](two_nodes & c) { return c.push(300); }, joined(run_of(0), run_of(300))},
    };
}

// What the faulty node does with the commit (its second state change: the
// first is the precommit).
struct commit_fault
{
    const char * what;
    node::fault kind;
    milliseconds delay;
    // What the test does once the call returned: the node comes back.
    std::function<void(two_nodes &)> heal;
};

const commit_fault commit_faults[] = {
    // Applies the commit, then answers after three time-outs.
    {"late", node::fault::delay, milliseconds{3'000}, [](two_nodes &) {}},
    // Holds the commit unapplied, and carries it out when it resumes.
    {"stalled", node::fault::freeze, milliseconds{0},
     [](two_nodes & c) {
         c.nodes.change_faults([](node::fault_switches & f) { f.nodes.at(faulty).silent = false; });
     }},
    // Applies the commit and ends before it answers; started again after.
    {"ends after applying", node::fault::end, milliseconds{0},
     [](two_nodes & c) { c.nodes.set_refusing(faulty, false); }},
};

TEST(data_road_commit_faults, a_decided_commit_says_so_and_the_retry_it_allows_does_not_double)
{
    for (const auto & kind : write_kinds())
        for (const auto & fault : commit_faults) {
            SCOPED_TRACE(std::string{kind.what} + ", commit " + fault.what);
            two_nodes c;
            ASSERT_EQ(c.push(0), yvo_e_ok);
            ASSERT_EQ(c.push(200, "src"), yvo_e_ok);
            const auto before = c.values();
            ASSERT_EQ(before, run_of(0));

            c.nodes.change_faults([&](node::fault_switches & f) {
                f.nodes.at(faulty).reply = {fault.kind, 1, fault.delay,
                                            protocol::common::set_transaction_state::number, 1};
            });
            const auto started = std::chrono::steady_clock::now();
            const yvo_error_t code = kind.call(c);
            const auto took =
                std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
            const std::string message = last_error(c.handle).second;
            c.nodes.change_faults([](node::fault_switches & f) { f.nodes.at(faulty).reply = {}; });
            fault.heal(c);
            const auto after = c.values();
            std::printf("%s, commit %s: 0x%08X after %lld ms \"%s\"; rows before: %s, after: %s\n", kind.what,
                        fault.what, code, static_cast<long long>(took.count()), message.c_str(),
                        text_of(before).c_str(), text_of(after).c_str());

            // Every node prepared: the answer is a success or says that the
            // commit is decided, never a failure to run again.
            if (code != yvo_e_ok) {
                EXPECT_EQ(code, yvo_e_transaction_partial_failure) << message;
                EXPECT_NE(message.find(
                              "Every node prepared the transaction and the commit was sent to all of them; "
                              "node " +
                              c.endpoint_of(faulty) + " ("),
                          std::string::npos)
                    << message;
                EXPECT_NE(message.find("has not confirmed it"), std::string::npos) << message;
                EXPECT_NE(message.find("The statement must not be run again."), std::string::npos) << message;
            }
            EXPECT_EQ(after, kind.after) << "applied once";

            if (believer_runs_again(code, message)) {
                EXPECT_EQ(kind.call(c), yvo_e_ok);
            }
            EXPECT_EQ(c.values(), kind.after) << "the retry the answer allows does not double";
        }
}

// A late node that answers the commit sent again is confirmed: the call
// succeeds.
TEST(data_road_commit_faults, a_commit_sent_again_to_a_late_node_succeeds)
{
    two_nodes c;
    // The transaction steps the faulty node gets during a call.
    const auto steps_at_faulty = [&] {
        std::size_t count = 0;
        for (const auto & request : c.nodes.requests())
            if (request.node == faulty)
                for (const auto & item : request.carried)
                    count += item.message == protocol::common::set_transaction_state::number ? 1 : 0;
        return count;
    };
    std::size_t start = steps_at_faulty();
    ASSERT_EQ(c.push(0), yvo_e_ok);
    const std::size_t plain = steps_at_faulty() - start;
    c.nodes.change_faults([&](node::fault_switches & f) {
        f.nodes.at(faulty).reply = {node::fault::delay, 1, milliseconds{3'000},
                                    protocol::common::set_transaction_state::number, 1};
    });
    start = steps_at_faulty();
    EXPECT_EQ(c.push(300), yvo_e_ok) << last_error(c.handle).second;
    // The success stands on the commit sent again, which the node confirmed.
    EXPECT_GT(steps_at_faulty() - start, plain) << "the commit was sent again to the late node";
    EXPECT_EQ(c.values(), joined(run_of(0), run_of(300)));
}

// A commit of more participants than the handle's load goes to a node in
// several messages; one of them late, or one shard of it refused, is sent
// again until the node confirmed every one: the call succeeds, and only the
// messages not confirmed go twice.
TEST(data_road_commit_faults, a_commit_of_several_loads_sends_again_the_load_a_node_did_not_confirm)
{
    // The state changes a message carries.
    constexpr std::uint32_t load = 2;
    struct case_
    {
        const char * what;
        // The fault, given the state-change messages and requests the faulty
        // node gets in a push without it.
        std::function<void(node::node_faults &, std::size_t messages, std::size_t requests)> set;
        // Whether every commit message after the faulty one is sent again.
        bool later_loads_again;
    };
    const case_ cases[] = {
        // The second commit message is answered after three time-outs: the
        // node is sent that message and the later ones again.
        {"a late load",
         [](node::node_faults & f, std::size_t messages, std::size_t) {
             f.reply = {node::fault::delay, 1, milliseconds{3'000},
                        protocol::common::set_transaction_state::number,
                        static_cast<std::uint32_t>(messages / 2 + 1)};
         },
         true},
        // One shard of the second commit message is refused, unapplied:
        // that message alone goes again.
        {"a shard of a load refused",
         [](node::node_faults & f, std::size_t, std::size_t requests) {
             f.carried = {node::carried_fault::status,
                          1,
                          {EIO, boost::system::generic_category()},
                          protocol::common::set_transaction_state::number,
                          static_cast<std::uint32_t>(requests / 2 + load + 1)};
         },
         false},
    };
    for (const auto & item : cases) {
        SCOPED_TRACE(item.what);
        two_nodes c;
        ASSERT_EQ(yvo_option_set_client_max_batch_load(c.handle, load), yvo_e_ok);
        // The state-change messages and requests the faulty node gets.
        const auto steps_at_faulty = [&] {
            std::pair<std::size_t, std::size_t> count;
            for (const auto & request : c.nodes.requests()) {
                if (request.node != faulty) continue;
                std::size_t carried = 0;
                for (const auto & step : request.carried)
                    carried += step.message == protocol::common::set_transaction_state::number ? 1 : 0;
                count.first += carried != 0 ? 1 : 0;
                count.second += carried;
            }
            return count;
        };
        // Both pushes write the same shards (the faulty one's values are
        // 1000 more), so that the faulty node holds as many of each.
        const auto push_into_the_same_shards = [&](std::int64_t added) {
            std::vector<yvo_timespec_t> times;
            const std::vector<std::int64_t> values = run_of(0, row_count, added);
            for (std::int64_t v = 0; v < row_count; ++v)
                times.push_back({base_s + v, 0});
            const yvo_exp_batch_push_column_t column{"v", yvo_ts_column_int64, values.data()};
            yvo_exp_batch_push_table_t pushed{};
            pushed.name = "tx";
            pushed.data = {times.size(), 1, times.data(), &column};
            return yvo_exp_batch_push(c.handle, yvo_exp_batch_push_transactional, &pushed, nullptr, 1);
        };
        auto start = steps_at_faulty();
        ASSERT_EQ(push_into_the_same_shards(0), yvo_e_ok);
        const auto plain = steps_at_faulty();
        const std::size_t messages = plain.first - start.first;
        const std::size_t requests = plain.second - start.second;
        // A precommit and a commit in three messages each, at least.
        ASSERT_GE(messages, 6u);
        ASSERT_EQ(messages % 2, 0u);

        c.nodes.change_faults(
            [&](node::fault_switches & f) { item.set(f.nodes.at(faulty), messages, requests); });
        start = steps_at_faulty();
        EXPECT_EQ(push_into_the_same_shards(1'000), yvo_e_ok) << last_error(c.handle).second;
        const auto faulted = steps_at_faulty();
        c.nodes.change_faults([](node::fault_switches & f) {
            f.nodes.at(faulty).reply = {};
            f.nodes.at(faulty).carried = {};
        });
        const std::size_t again = faulted.second - start.second - requests;
        std::printf("%s: %zu state changes in %zu messages without the fault, %zu sent again\n", item.what,
                    requests, messages, again);
        EXPECT_GT(again, 0u) << "the load not confirmed was sent again";
        if (!item.later_loads_again) {
            EXPECT_LE(again, load) << "only the load not confirmed went twice";
        }
        EXPECT_LT(again, requests / 2) << "the loads the node confirmed were not sent again";
        auto stored = c.values();
        std::ranges::sort(stored);
        EXPECT_EQ(stored, joined(run_of(0), run_of(1'000)));
    }
}

// A node that refuses the commit, applying nothing, holds the rows of the
// transaction until a commit reaches it: the call answers success only when
// the commit sent again did, and the rows are then in that node's own store.
// `entries` shards of tx, all on the faulty node, take part: one is
// committed directly, two are precommitted first (the fault lets their
// precommits through).
TEST(data_road_commit_faults, a_commit_the_node_refused_is_sent_again_and_its_rows_are_stored_there)
{
    struct case_
    {
        const char * what;
        std::size_t entries;
    };
    for (const auto & item : {case_{"direct commit", 1}, case_{"commit after the precommit", 2}}) {
        SCOPED_TRACE(item.what);
        two_nodes c;
        ASSERT_EQ(c.push(0), yvo_e_ok);
        // The second of a row of run_of(0), half a second on: a shard of
        // one second the push above placed.
        const auto later_in = [](std::int64_t v) { return yvo::timespec{base_s + v, 500'000'000}; };
        const auto stored_at_faulty = [&](std::int64_t v) {
            const auto at = later_in(v);
            const yvo::time::interval_list range{yvo::time::interval{at, {at.tv_sec, at.tv_nsec + 1}}};
            return c.nodes.pushes(faulty).holds_rows("tx", range);
        };
        std::vector<std::int64_t> seconds;
        for (std::int64_t v = 0; v < row_count && seconds.size() < item.entries; ++v) {
            const yvo::time::interval_list shard{yvo::time::interval{{base_s + v, 0}, {base_s + v + 1, 0}}};
            if (c.nodes.pushes(faulty).holds_rows("tx", shard)) seconds.push_back(v);
        }
        ASSERT_EQ(seconds.size(), item.entries) << "shards of tx on the faulty node";

        c.nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(faulty).carried = {node::carried_fault::status,
                                          static_cast<std::uint32_t>(item.entries),
                                          {EIO, boost::system::generic_category()},
                                          protocol::common::set_transaction_state::number,
                                          static_cast<std::uint32_t>(item.entries == 1 ? 0 : item.entries)};
        });
        std::vector<yvo_timespec_t> times;
        std::vector<std::int64_t> values;
        for (const auto v : seconds) {
            const auto at = later_in(v);
            times.push_back({at.tv_sec, at.tv_nsec});
            values.push_back(500 + v);
        }
        const yvo_exp_batch_push_column_t column{"v", yvo_ts_column_int64, values.data()};
        yvo_exp_batch_push_table_t pushed{};
        pushed.name = "tx";
        pushed.data = {times.size(), 1, times.data(), &column};
        const yvo_error_t code =
            yvo_exp_batch_push(c.handle, yvo_exp_batch_push_transactional, &pushed, nullptr, 1);
        const std::string message = last_error(c.handle).second;
        // Looked at before the fault is cleared and before any read: the
        // rows are in the node's store because a commit reached it.
        std::vector<std::int64_t> stored;
        for (const auto v : seconds)
            if (stored_at_faulty(v)) stored.push_back(v);
        c.nodes.change_faults([](node::fault_switches & f) { f.nodes.at(faulty).carried = {}; });
        std::printf("%s refused once: 0x%08X \"%s\"; %zu of %zu rows stored at the faulty node\n", item.what,
                    code, message.c_str(), stored.size(), seconds.size());

        EXPECT_EQ(code, yvo_e_ok) << message;
        EXPECT_EQ(stored, seconds) << "the commit sent again reached the node that refused the first";
    }
}

// The DELETE's request to the faulty node: answered or not, carried out or
// refused.
struct delete_fault
{
    const char * what;
    std::function<void(node::node_faults &)> set;
    yvo_error_t code;
    // A part of the message that says what happened (none for a success).
    std::function<std::string(const two_nodes &)> says;
    // Whether the faulty node's rows are gone after the call.
    bool faulty_rows_gone;
    // Whether the fault ends the node, which is started again after it.
    bool ends_the_node = false;
};

// The faulty node refuses the DELETE with `status`, deleting nothing.
delete_fault refusal(const char * what, int status)
{
    return {what,
            [status](node::node_faults & f) {
                f.carried = {node::carried_fault::status,
                             1,
                             {status, boost::system::generic_category()},
                             protocol::ts::delete_range::number};
            },
            yvo_e_partial_failure,
            [](const two_nodes & c) {
                return "Deleting from table 'tx': node " + c.endpoint_of(0) + " deleted its rows; node " +
                       c.endpoint_of(faulty) + " (";
            },
            false};
}

const delete_fault delete_faults[] = {
    // Lost on the first connection and on the one the request is sent
    // again on: the request sent once more is answered.
    {"first answers lost",
     [](node::node_faults & f) {
         f.reply = {node::fault::drop, 2, {}, protocol::ts::delete_range::number};
     },
     yvo_e_ok, nullptr, true},
    // The node deletes its rows and loses every answer: what it did is
    // unknown to the client.
    {"every answer lost",
     [](node::node_faults & f) {
         f.reply = {node::fault::drop, 1'000'000, {}, protocol::ts::delete_range::number};
     },
     yvo_e_partial_failure,
     [](const two_nodes & c) {
         return "Deleting from table 'tx': the request reached node " + c.endpoint_of(faulty);
     },
     true},
    // The node deletes its rows and ends before it answers: the request
    // sent again meets a node that refuses every connection, which says
    // nothing of the first sending. Before, that refusal stood for the
    // node's outcome: a plain failure, "Could not delete from table 'tx'",
    // with the rows gone.
    {"ends once it applied",
     [](node::node_faults & f) {
         f.reply = {node::fault::end, 1, {}, protocol::ts::delete_range::number};
     },
     yvo_e_partial_failure,
     [](const two_nodes & c) {
         return "Deleting from table 'tx': the request reached node " + c.endpoint_of(faulty);
     },
     true, true},
    refusal("refused (EACCES)", EACCES),
    refusal("refused (ENOSPC)", ENOSPC),
};

// A lost answer is asked for again within the handle's time-out; what is
// still unknown then, or refused by one node while the other deleted, is a
// partial failure that names the node.
TEST(data_road_commit_faults, a_delete_some_node_may_have_carried_out_is_a_partial_failure_that_names_it)
{
    for (const auto & fault : delete_faults) {
        SCOPED_TRACE(fault.what);
        two_nodes c;
        ASSERT_EQ(c.push(0), yvo_e_ok);
        const auto before = c.values();
        ASSERT_EQ(before, run_of(0));

        c.nodes.change_faults([&](node::fault_switches & f) { fault.set(f.nodes.at(faulty)); });
        const yvo_error_t code = c.query("DELETE FROM tx IN RANGE(2023-11-14, +1d)");
        const std::string message = last_error(c.handle).second;
        c.nodes.change_faults([](node::fault_switches & f) { f.nodes.at(faulty) = {}; });
        if (fault.ends_the_node) c.nodes.set_refusing(faulty, false);
        const auto after = c.values();
        std::printf("DELETE, %s: 0x%08X \"%s\"; rows before: %s, after: %s\n", fault.what, code,
                    message.c_str(), text_of(before).c_str(), text_of(after).c_str());

        EXPECT_EQ(code, fault.code) << message;
        if (fault.says) {
            EXPECT_NE(message.find(fault.says(c)), std::string::npos) << message;
        }
        if (fault.code == yvo_e_ok) {
            EXPECT_EQ(after, std::vector<std::int64_t>{});
        } else if (fault.faulty_rows_gone) {
            EXPECT_NE(message.find("its answer was lost; the rows may have been deleted."), std::string::npos)
                << message;
            EXPECT_EQ(after, std::vector<std::int64_t>{});
        } else {
            EXPECT_NE(message.find("refused it: its rows are kept."), std::string::npos) << message;
            EXPECT_GT(after.size(), 0u) << "the refusing node kept its rows";
            EXPECT_LT(after.size(), before.size()) << "the other node deleted its rows";
        }

        // A partial failure of a DELETE is run again for what is left.
        if (believer_runs_again(code, message)) {
            EXPECT_EQ(c.query("DELETE FROM tx IN RANGE(2023-11-14, +1d)"), yvo_e_ok)
                << last_error(c.handle).second;
        }
        EXPECT_EQ(c.values(), std::vector<std::int64_t>{});
    }
}

// A node whose process is not running refuses every connection: the
// DELETE never reached it, so its rows are kept, said as such (never "its
// answer was lost", which would have the caller read the rows back for
// nothing), and the statement run again once it is back deletes them.
TEST(data_road_commit_faults, a_delete_whose_node_refused_the_connection_says_it_was_not_reached)
{
    two_nodes c;
    ASSERT_EQ(c.push(0), yvo_e_ok);
    const auto before = c.values();
    // The node that does not hold the table's definition: the statement
    // reads that before it sends the DELETE.
    const std::size_t down = 1 - c.owner_of("tx");
    c.nodes.set_refusing(down, true);
    const yvo_error_t code = c.query("DELETE FROM tx IN RANGE(2023-11-14, +1d)");
    const std::string message = last_error(c.handle).second;
    c.nodes.set_refusing(down, false);
    const auto after = c.values();
    std::printf("DELETE, node down: 0x%08X \"%s\"; rows before: %s, after: %s\n", code, message.c_str(),
                text_of(before).c_str(), text_of(after).c_str());

    EXPECT_EQ(code, yvo_e_partial_failure) << message;
    EXPECT_NE(message.find("node " + c.endpoint_of(1 - down) + " deleted its rows; node " +
                           c.endpoint_of(down) +
                           " (Connection refused.) was not reached: its rows are kept."),
              std::string::npos)
        << message;
    EXPECT_EQ(message.find("its answer was lost"), std::string::npos) << message;
    EXPECT_GT(after.size(), 0u) << "the node that was down kept its rows";
    EXPECT_LT(after.size(), before.size()) << "the other node deleted its rows";
    EXPECT_EQ(c.query("DELETE FROM tx IN RANGE(2023-11-14, +1d)"), yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(c.values(), std::vector<std::int64_t>{});
}

// A frozen node holds the request it got: logged once as it came, neither
// handled again nor applied while frozen; it is carried out when the node
// resumes.
TEST(data_road_commit_faults, a_silent_node_holds_the_request_and_carries_it_out_when_it_resumes)
{
    two_nodes c;
    std::string alias;
    for (int i = 0; alias.empty() || c.owner_of(alias) != faulty; ++i)
        alias = "held." + std::to_string(i);
    c.nodes.change_faults([](node::fault_switches & f) { f.nodes.at(faulty).silent = true; });
    const std::size_t logged_before = c.sent(protocol::blob::put::number).size();

    const auto started = std::chrono::steady_clock::now();
    const yvo_error_t code = yvo_blob_put(c.handle, alias.c_str(), "x", 1, yvo_never_expires);
    const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_TRUE((code & 0x0F000000u) != 0) << std::hex << code;
    std::this_thread::sleep_for(milliseconds{200});
    const std::size_t held = c.sent(protocol::blob::put::number).size() - logged_before;
    std::printf("silent node: put answered 0x%08X after %lld ms; the node logged the held put %zu times\n",
                code, static_cast<long long>(took.count()), held);
    EXPECT_GE(held, 1u);
    EXPECT_LE(held, 2u) << "held, not handled again";
    EXPECT_FALSE(c.nodes.entries(faulty).contains(alias)) << "not applied while frozen";

    c.nodes.change_faults([](node::fault_switches & f) { f.nodes.at(faulty).silent = false; });
    for (int wait = 0; wait < 3000 && !c.nodes.entries(faulty).contains(alias); ++wait)
        std::this_thread::sleep_for(milliseconds{20});
    EXPECT_TRUE(c.nodes.entries(faulty).contains(alias)) << "carried out on resuming";
    EXPECT_EQ(c.sent(protocol::blob::put::number).size() - logged_before, held) << "logged once, as it came";
}

} // namespace YVO_FILE_ID
