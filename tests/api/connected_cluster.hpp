#pragma once

// A test cluster and a flat-interface handle connected to it, with the
// looks into the nodes that end-to-end tests of entry functions take.

#include "node/test_node.hpp"
#include "records/entries/id.hpp"

#include "api_test_support.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace yvo::api::test_support {

struct connected_cluster
{
    test_node::cluster nodes;
    open_handle handle;

    // `copies`: the replication factor the nodes report, which the handle
    // reads when it connects.
    explicit connected_cluster(std::size_t count, std::uint64_t copies = 1) : nodes{{.nodes = count}}
    {
        nodes.set_system_values({.replication_factor = copies});
        EXPECT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    }

    // The node that owns `alias` on the ring.
    std::size_t owner_of(const std::string & alias)
    {
        std::size_t owner = 0;
        nodes.change_stores(
            [&](test_node::stores & data) { owner = data.shared_ring.owner_of(compute_alias_id(alias)); });
        return owner;
    }

    // The carried requests logged so far that hold protocol message `number`.
    std::vector<test_node::logged_request> sent(std::uint16_t number) const
    {
        std::vector<test_node::logged_request> out;
        for (auto & entry : nodes.requests())
            if (entry.message == number) out.push_back(std::move(entry));
        return out;
    }

    // Connects `other`, a handle of another client, to these nodes, its
    // exchanges timing out after `timeout_ms`.
    void connect_another(yvo_handle_t other, int timeout_ms) const
    {
        ASSERT_EQ(yvo_connect(other, nodes.uri().c_str()), yvo_e_ok);
        ASSERT_EQ(yvo_option_set_timeout(other, timeout_ms), yvo_e_ok);
    }

    // How many requests holding protocol message `number` the nodes have
    // logged, alone or in lists.
    std::size_t arrived(std::uint16_t number) const
    {
        std::size_t count = 0;
        // A single request is logged with its number and as the one item
        // it carries: it counts once.
        for (const auto & entry : nodes.requests()) {
            if (entry.carried.empty() && entry.message == number) ++count;
            for (const auto & carried : entry.carried)
                if (carried.message == number) ++count;
        }
        return count;
    }

    // Waits until more than `before` requests of `number` arrived (twenty
    // seconds at most: only a hang takes that long).
    bool wait_for(std::uint16_t number, std::size_t before) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{20};
        while (arrived(number) <= before)
            if (std::chrono::steady_clock::now() > until)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds{5});
        return true;
    }

    // The nodes in `at` hold each of their next `times` requests of
    // `number` for `held_for` before they carry it out.
    void hold(std::uint16_t number, std::initializer_list<std::size_t> at, std::chrono::milliseconds held_for,
              std::uint32_t times)
    {
        nodes.change_faults([&](test_node::fault_switches & f) {
            for (const std::size_t n : at)
                f.nodes.at(n).reply = {.kind = test_node::fault::late_request,
                                       .times = times,
                                       .delay = held_for,
                                       .message = number};
        });
    }

    // Whether each node is left with its migration and replication stopped.
    std::vector<bool> migration_stopped()
    {
        std::vector<bool> stopped;
        nodes.change_stores([&](test_node::stores & data) {
            for (auto & node : data.admin)
                stopped.push_back(node.with_contents(
                    [](test_node::admin_store::contents & store) { return store.migration_stopped; }));
        });
        return stopped;
    }

    // Every node whole again: no fault, none silent, refusing precommits or
    // refusing connections.
    void heal()
    {
        nodes.change_faults([](test_node::fault_switches & f) {
            for (auto & one : f.nodes) {
                one.reply = {};
                one.carried = {};
                one.silent = false;
                one.refuse_precommit = yvo_e_ok;
            }
        });
        for (std::size_t at = 0; at < nodes.size(); ++at)
            nodes.set_refusing(at, false);
    }

    // Makes the next `times` carried requests that `node` serves meet `kind`.
    void carried_fault(std::size_t node, test_node::carried_fault kind, std::uint32_t times,
                       boost::system::error_code status = {})
    {
        nodes.change_faults([&](test_node::fault_switches & f) {
            f.nodes.at(node).carried = {kind, times, status};
        });
    }
};

// Table "t" (`n` int64, daily shards) on a cluster of three nodes.
struct daily_int64_table
{
    connected_cluster c;

    explicit daily_int64_table(std::size_t nodes = 3) : c{nodes}
    {
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"n", yvo_ts_column_int64}};
        EXPECT_EQ(yvo_ts_create(c.handle, "t", 86'400'000, columns, 2), yvo_e_ok);
    }
};

// Pushes `rows` rows into table "t" in the fast mode: `n` = 0, 1, ..., one a
// minute from 2024-01-01.
inline yvo_error_t push_rows_a_minute_apart(yvo_handle_t handle, std::int64_t rows)
{
    constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> values;
    for (std::int64_t r = 0; r < rows; ++r) {
        times.push_back({first_second + 60 * r, 0});
        values.push_back(r);
    }
    const yvo_exp_batch_push_column_t data[] = {{"n", yvo_ts_column_int64, values.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {static_cast<std::size_t>(rows), 1, times.data(), data};
    return yvo_exp_batch_push(handle, yvo_exp_batch_push_fast, &table, nullptr, 1);
}

// Table "t" of `rows` rows, `n` = 0, 1, ..., one a minute from 2024-01-01.
struct numbered_int64_table : daily_int64_table
{
    static constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01

    explicit numbered_int64_table(std::int64_t rows)
    {
        EXPECT_EQ(push_rows_a_minute_apart(c.handle, rows), yvo_e_ok);
    }
};

// Bytes written out by hand.
inline std::string wire(std::initializer_list<std::uint8_t> bytes)
{
    return {bytes.begin(), bytes.end()};
}

} // namespace yvo::api::test_support
