// A transaction over two nodes whose precommit one node refuses, or whose
// precommit answer is lost, is rolled back whole before any commit is sent:
// it ends with the node's own code (or, once the handle ran it again after
// the lost answer, with the success of that second run), no row of it is
// seen, and running it again changes the rows once. Only a failure after a
// commit went out may answer yvo_e_transaction_partial_failure.

#include "serialization/protocol/entry_messages.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "read_rows.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace protocol = yvo::protocol;

constexpr std::int64_t base_s = 1'700'000'000;
// One row per shard of a second: twenty shards, owned by both nodes.
constexpr std::int64_t row_count = 20;

struct two_nodes : connected_cluster
{
    two_nodes() : connected_cluster{2}
    {
        EXPECT_EQ(yvo_option_set_timeout(handle, 1'000), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_stabilization_max_wait(handle, 1'000), yvo_e_ok);
        const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                                   {"v", yvo_ts_column_int64, nullptr}};
        EXPECT_EQ(yvo_ts_create_ex(handle, "tx", 1'000, columns, 2, 0), yvo_e_ok);
    }

    // Pushes v = first .. first + row_count - 1 at second base_s + v, in one
    // transaction.
    yvo_error_t push(std::int64_t first)
    {
        std::vector<yvo_timespec_t> times;
        std::vector<std::int64_t> values;
        for (std::int64_t r = 0; r < row_count; ++r) {
            values.push_back(first + r);
            times.push_back({base_s + first + r, 0});
        }
        const yvo_exp_batch_push_column_t column{"v", yvo_ts_column_int64, values.data()};
        yvo_exp_batch_push_table_t table{};
        table.name = "tx";
        table.data = {times.size(), 1, times.data(), &column};
        return yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &table, nullptr, 1);
    }

    yvo_error_t update()
    {
        yvo_query_result_t * result = nullptr;
        const yvo_error_t code =
            yvo_query(handle, "UPDATE tx SET v = v + 1000 IN RANGE(2023-11-14, +1d)", &result);
        yvo_release(handle, result);
        return code;
    }

    // The values of the table, in time order.
    std::vector<std::int64_t> values() { return int64_column_values(handle, "tx", "v", 120'000, 1'000); }

    // How many precommits each node received since the last call.
    std::vector<std::size_t> precommits()
    {
        std::vector<std::size_t> since(nodes.size(), 0);
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            std::size_t count = 0;
            for (const auto & change : nodes.entries(n).state_changes())
                if (change.transition == protocol::transaction_transition::precommit) ++count;
            since[n] = count - std::exchange(precommits_seen_.at(n), count);
        }
        return since;
    }

  private:
    std::vector<std::size_t> precommits_seen_ = std::vector<std::size_t>(2, 0);
};

std::vector<std::int64_t> run_of(std::int64_t first, std::int64_t added = 0)
{
    std::vector<std::int64_t> values;
    for (std::int64_t r = 0; r < row_count; ++r)
        values.push_back(first + r + added);
    return values;
}

// What the precommit meets on node 1.
struct precommit_fault
{
    const char * what;
    std::function<void(yvo::test_node::node_faults &)> set;
    // The code the call ends with when the handle does not run it again
    // (none: any code but the partial failure's).
    std::optional<yvo_error_t> refusal;
};

const precommit_fault faults[] = {
    {"refused", [](yvo::test_node::node_faults & f) { f.refuse_precommit = yvo_e_resource_locked; },
     yvo_e_resource_locked},
    // Lost on the first connection and on the one the precommit is sent
    // again on.
    {"answer lost",
     [](yvo::test_node::node_faults & f) {
         f.reply = {yvo::test_node::fault::drop, 2, {}, protocol::common::set_transaction_state::number};
     },
     std::nullopt},
};

// A transaction that changes rows: its call, and the rows before and after.
struct transaction_kind
{
    const char * what;
    std::function<void(two_nodes &)> prepare;
    std::function<yvo_error_t(two_nodes &)> call;
    std::vector<std::int64_t> before, after;
};

std::vector<transaction_kind> kinds()
{
    std::vector<std::int64_t> both = run_of(0);
    for (const auto v : run_of(100))
        both.push_back(v);
    return {
        {"transactional push", [](two_nodes & c) { ASSERT_EQ(c.push(0), yvo_e_ok); },
         [](two_nodes & c) { return c.push(100); }, run_of(0), both},
        {"UPDATE", [](two_nodes & c) { ASSERT_EQ(c.push(0), yvo_e_ok); },
         [](two_nodes & c) { return c.update(); }, run_of(0), run_of(0, 1'000)},
    };
}

TEST(refused_precommit, rolls_back_whole_ends_with_its_own_code_and_runs_again_once)
{
    for (const auto & kind : kinds())
        for (const auto & fault : faults) {
            SCOPED_TRACE(std::string{kind.what} + ", precommit " + fault.what);
            two_nodes c;
            kind.prepare(c);
            ASSERT_EQ(c.values(), kind.before);
            (void)c.precommits();

            c.nodes.change_faults([&](yvo::test_node::fault_switches & f) { fault.set(f.nodes.at(1)); });
            const yvo_error_t code = kind.call(c);
            c.nodes.change_faults([](yvo::test_node::fault_switches & f) { f.nodes.at(1) = {}; });
            const auto precommitted = c.precommits();
            EXPECT_GT(precommitted.at(0), 0u) << "both nodes take part";
            EXPECT_GT(precommitted.at(1), 0u) << "both nodes take part";

            EXPECT_NE(code, yvo_e_transaction_partial_failure) << last_error(c.handle).second;
            if (code == yvo_e_ok) {
                // The handle ran the call again after the lost answer: once.
                EXPECT_EQ(fault.refusal, std::nullopt);
                EXPECT_EQ(c.values(), kind.after);
                continue;
            }
            if (fault.refusal) {
                EXPECT_EQ(code, *fault.refusal) << last_error(c.handle).second;
            }
            EXPECT_EQ(c.values(), kind.before) << "rolled back whole";
            for (std::size_t node = 0; node < 2; ++node)
                EXPECT_EQ(c.nodes.entries(node).open_transactions(), 0u) << node;
            EXPECT_EQ(kind.call(c), yvo_e_ok) << "safe to run again";
            EXPECT_EQ(c.values(), kind.after);
        }
}

} // namespace YVO_FILE_ID
