#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"
#include "year_counts.hpp"

#include "client/tables/delete_where_duplicate_message.hpp"
#include "client/tables/delete_where_message.hpp"
#include "node/stores/push_store.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/batch_push.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::api::test_support::read_count;
using yvo::api::test_support::run_query;
using yvo::api::test_support::selected_count;

constexpr std::int64_t day = 86'400;

// Table "t" (`n` int64, daily shards) on three nodes.
struct daily_table : yvo::api::test_support::daily_int64_table
{

    // Rows at `seconds`, each `nanoseconds` into its second.
    void push(yvo_exp_batch_push_mode_t mode, const std::vector<std::int64_t> & seconds,
              std::int64_t nanoseconds = 0)
    {
        std::vector<yvo_timespec_t> stamps;
        for (const auto at : seconds)
            stamps.push_back({at, nanoseconds});
        const yvo_exp_batch_push_column_t data[] = {
            {"n", yvo_ts_column_int64, const_cast<std::int64_t *>(seconds.data())}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {seconds.size(), 1, stamps.data(), data};
        ASSERT_EQ(yvo_exp_batch_push(c.handle, mode, &table, nullptr, 1), yvo_e_ok)
            << last_error(c.handle).second;
    }

    // The node that stores the shard of each day that has rows.
    std::map<std::int64_t, std::size_t> nodes_of_days()
    {
        std::map<std::int64_t, std::size_t> out;
        for (std::size_t n = 0; n < c.nodes.size(); ++n)
            for (const auto & row : c.nodes.pushes(n).rows("t"))
                out[row.time_ns / 1'000'000'000 / day] = n;
        return out;
    }
};

TEST(transactional_push_visibility, readers_polling_from_eight_threads_never_see_half_a_push)
{
    daily_table t;
    // One row a day, pushed fast, shows which node holds which day: the
    // transactional pushes then span two days on two nodes.
    std::vector<std::int64_t> probes;
    for (std::int64_t d = 0; d < 12; ++d)
        probes.push_back(d * day + 1);
    t.push(yvo_exp_batch_push_fast, probes);
    const auto holders = t.nodes_of_days();
    ASSERT_EQ(holders.size(), probes.size());
    std::int64_t first = 0, second = -1;
    for (const auto & [d, node] : holders)
        if (node != holders.at(first)) second = d;
    ASSERT_GE(second, 0) << "every day on one node";

    constexpr std::size_t pushes = 12;
    constexpr std::int64_t half = 5'000;
    std::set<std::uint64_t> whole;
    for (std::size_t k = 0; k <= pushes; ++k)
        whole.insert(probes.size() + k * 2 * half);

    constexpr int readers = 8;
    constexpr int most_reads = 2000;
    std::atomic<int> started{0};
    std::atomic<bool> written{false};
    std::mutex seen_mutex;
    std::multiset<std::uint64_t> seen;
    std::atomic<int> failed_reads{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            open_handle own;
            if (yvo_connect(own, t.c.nodes.uri().c_str()) != yvo_e_ok) {
                ++failed_reads;
                ++started;
                return;
            }
            for (int i = 0; i < most_reads; ++i) {
                // Most readers ask a SELECT, two a bulk reader.
                const auto count = r % 4 != 3 ? selected_count(own) : read_count(own);
                if (i == 0) ++started;
                if (!count)
                    ++failed_reads;
                else {
                    const std::lock_guard lock{seen_mutex};
                    seen.insert(*count);
                }
                if (written && i > 0) break;
            }
        });
    }
    while (started < readers)
        std::this_thread::yield();
    for (std::size_t k = 0; k < pushes; ++k) {
        std::vector<std::int64_t> rows;
        for (std::int64_t i = 0; i < half; ++i) {
            rows.push_back(first * day + 2 + i);
            rows.push_back(second * day + 2 + i);
        }
        // Each push its own nanosecond: no row repeats another.
        t.push(yvo_exp_batch_push_transactional, rows, static_cast<std::int64_t>(k) + 1);
    }
    written = true;
    for (auto & thread : threads)
        thread.join();

    EXPECT_EQ(failed_reads, 0);
    ASSERT_FALSE(seen.empty());
    for (const auto count : std::set<std::uint64_t>{seen.begin(), seen.end()})
        EXPECT_TRUE(whole.contains(count))
            << count << " rows seen: part of a push (" << seen.count(count) << " times)";
    EXPECT_EQ(read_count(t.c.handle), *whole.rbegin());
    for (std::size_t n = 0; n < t.c.nodes.size(); ++n)
        EXPECT_EQ(t.c.nodes.pushes(n).held(), 0u) << n;
}

// What the nodes hold of "t" for the read stamped `stamp`: its rows and the
// sum of their `n`, over every node; nothing when a node refused it.
struct stamped_view
{
    std::size_t rows = 0;
    std::int64_t sum = 0;
    friend bool operator==(const stamped_view &, const stamped_view &) = default;
};

std::optional<stamped_view> read_as_of(yvo::api::test_support::connected_cluster & c, std::uint64_t stamp)
{
    yvo::test_node::read_snapshots * snapshots = nullptr;
    c.nodes.change_stores([&](yvo::test_node::stores & data) { snapshots = &data.snapshots; });
    const yvo::test_node::stamped_reads stamped{stamp, *snapshots};
    stamped_view view;
    try {
        for (std::size_t n = 0; n < c.nodes.size(); ++n) {
            c.nodes.pushes(n).read("t", [&](std::span<const yvo::test_node::stored_shard * const> shards) {
                for (const auto * shard : shards) {
                    view.rows += shard->size();
                    const auto & values = shard->columns.at("n");
                    for (std::size_t r = 0; r < shard->size(); ++r)
                        if (values.present[r]) view.sum += values.words[r];
                }
            });
        }
    } catch (const yvo::test_node::stale_read &) {
        return std::nullopt;
    }
    return view;
}

std::size_t kept_versions(yvo::api::test_support::connected_cluster & c)
{
    std::size_t kept = 0;
    for (std::size_t n = 0; n < c.nodes.size(); ++n)
        kept += c.nodes.pushes(n).kept_versions();
    return kept;
}

// A read that began before a commit is answered as of its stamp on every
// node, whatever the commit did to the shards it reads: rows added to them,
// a shard made, rows changed; a read that begins after it sees all of it.
TEST(transactional_push_visibility, reads_begun_before_a_commit_read_as_of_their_stamp)
{
    struct change
    {
        const char * name;
        std::function<void(daily_table &)> commit;
        stamped_view after;
    };
    // Before each change "t" holds 1, 2 and day + 2 (two days, maybe on
    // two nodes).
    const std::vector<change> changes{
        {"rows added to both shards",
         [](daily_table & t) {
             t.push(yvo_exp_batch_push_transactional, {3, day + 3});
         },
         {5, 6 + 2 * day + 5}},
        {"a shard made",
         [](daily_table & t) { t.push(yvo_exp_batch_push_transactional, {5 * day}); },
         {4, 3 + day + 2 + 5 * day}},
        {"rows changed",
         [](daily_table & t) {
             yvo_query_result_t * result = nullptr;
             ASSERT_EQ(yvo_query(t.c.handle, "UPDATE t SET n = n + 1000 IN RANGE(1970-01-01, +1y)", &result),
                       yvo_e_ok)
                 << last_error(t.c.handle).second;
             yvo_release(t.c.handle, result);
         },
         {3, 3 + day + 2 + 3000}},
    };
    // The reads stamped 1000 and 1001 are made up: any stamp names a read.
    constexpr std::uint64_t early = 1000, late = 1001;
    for (const auto & [name, commit, after] : changes) {
        SCOPED_TRACE(name);
        daily_table t;
        t.push(yvo_exp_batch_push_transactional, {1, 2, day + 2});
        const stamped_view before{3, 3 + day + 2};
        ASSERT_EQ(read_as_of(t.c, early), before);
        commit(t);
        EXPECT_EQ(read_as_of(t.c, early), before);
        EXPECT_EQ(read_as_of(t.c, late), after);
        EXPECT_EQ(read_count(t.c.handle), after.rows);
        EXPECT_GT(kept_versions(t.c), 0u);
        // Once no read is open the older states go.
        t.c.nodes.change_stores([&](yvo::test_node::stores & data) {
            data.snapshots.set_read_lease(std::chrono::milliseconds{0});
            for (auto & pushes : data.pushes)
                pushes.drop_unneeded_versions(data.snapshots);
        });
        EXPECT_EQ(kept_versions(t.c), 0u);
    }
}

// What reads gave of "t" around a write that came between the nodes of a
// commit.
struct counts_around_a_commit
{
    // The rows of the value the write meets (on node 0's day): in a read
    // that began once node 0 carried out the write's first sending, while
    // the commit did not stand, and as node 0 then held them.
    std::optional<std::size_t> stamped_then;
    std::size_t held_then = 0;
    // The count a SELECT gave once the write answered, where asked, and
    // the count once the commit stands.
    std::optional<std::uint64_t> seen;
    std::optional<std::uint64_t> after;
    std::pair<yvo_error_t, std::string> written;
    std::pair<yvo_error_t, std::string> committed;
};

std::pair<yvo_error_t, std::string> push_through(yvo_handle_t handle, yvo_exp_batch_push_mode_t mode,
                                                 std::vector<std::int64_t> seconds)
{
    std::vector<yvo_timespec_t> stamps;
    for (const auto at : seconds)
        stamps.push_back({at, 0});
    const yvo_exp_batch_push_column_t data[] = {{"n", yvo_ts_column_int64, seconds.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {seconds.size(), 1, stamps.data(), data};
    const auto code = yvo_exp_batch_push(handle, mode, &table, nullptr, 1);
    return std::pair{code, code == yvo_e_ok ? std::string{} : last_error(handle).second};
}

// The rows of "t" whose `n` is `value`, every node's, as the read stamped
// `stamp` reads them (`snapshots` the nodes'); nothing when a node refused
// it.
std::optional<std::size_t> stamped_rows_of(yvo::api::test_support::connected_cluster & c,
                                           yvo::test_node::read_snapshots & snapshots, std::uint64_t stamp,
                                           std::int64_t value)
{
    const yvo::test_node::stamped_reads stamped{stamp, snapshots};
    std::size_t rows = 0;
    try {
        for (std::size_t n = 0; n < c.nodes.size(); ++n)
            c.nodes.pushes(n).read("t", [&](std::span<const yvo::test_node::stored_shard * const> shards) {
                for (const auto * shard : shards) {
                    const auto & values = shard->columns.at("n");
                    for (std::size_t r = 0; r < shard->size(); ++r)
                        if (values.present[r] && values.words[r] == value) ++rows;
                }
            });
    } catch (const yvo::test_node::stale_read &) {
        return std::nullopt;
    }
    return rows;
}

std::size_t held_rows_of(yvo::api::test_support::connected_cluster & c, std::int64_t value)
{
    std::size_t rows = 0;
    for (std::size_t n = 0; n < c.nodes.size(); ++n)
        rows += static_cast<std::size_t>(
            std::ranges::count_if(c.nodes.pushes(n).rows("t"), [&](const auto & row) {
                return row.cells.at("n") == std::to_string(value);
            }));
    return rows;
}

// "t" of `t` holds the rows `probes_of` makes of each day; then a commit
// writes a row into a day of each node, and `write(writer, day)` (on node
// 0's day, whose rows of value `met(day)` it meets) comes between the
// commit's nodes: its request of `message` reaches node 0 once the commit is
// written there and not yet on every node. What reads gave around it.
// `read_after_answer` (a push): a SELECT is asked once the push answered, or
// once node 0 refused it (the commit let go then). A removal's answer waits
// for its read of the table's moves, which the held commit may hold: the
// commit is let go once the stamped read is made.
//
// A commit is written one node after another, and reads see it once it is
// written on every node. The first commit request to come writes the
// transaction on every node, holding the entries' store of its node, as
// those that come after it wait holding theirs: node 0's commit request
// (its second change of the transaction's state, after the precommit) is
// held on its way, and the commit is held once it is written on node 0.
counts_around_a_commit write_between_the_nodes_of_a_commit(
    daily_table & t, const std::function<std::vector<std::int64_t>(std::int64_t)> & probes_of,
    std::uint16_t message, const std::function<std::int64_t(std::int64_t)> & met,
    const std::function<std::pair<yvo_error_t, std::string>(yvo_handle_t, std::int64_t)> & write,
    bool read_after_answer)
{
    counts_around_a_commit counts;
    // The writer's copy of the table is read before the commit (a read of
    // a definition waits for a commit to stand), by its pushing the probes,
    // which show which node holds which day.
    open_handle committer, writer;
    if (yvo_connect(committer, t.c.nodes.uri().c_str()) != yvo_e_ok ||
        yvo_connect(writer, t.c.nodes.uri().c_str()) != yvo_e_ok) {
        ADD_FAILURE() << "no connection";
        return counts;
    }
    std::vector<std::int64_t> probes;
    for (std::int64_t d = 0; d < 12; ++d)
        std::ranges::copy(probes_of(d), std::back_inserter(probes));
    const auto probed = push_through(writer, yvo_exp_batch_push_fast, probes);
    if (probed.first != yvo_e_ok) {
        ADD_FAILURE() << probed.second;
        return counts;
    }
    // A day of each node.
    std::map<std::size_t, std::int64_t> day_on;
    for (const auto & [d, node] : t.nodes_of_days())
        day_on[node] = d;
    if (day_on.size() != t.c.nodes.size()) {
        ADD_FAILURE() << "a node holds no day";
        return counts;
    }
    // The reader's copy too.
    EXPECT_EQ(selected_count(t.c.handle), probes.size());
    // Taken under the nodes' lock, which a held commit holds.
    yvo::test_node::read_snapshots * snapshots = nullptr;
    t.c.nodes.change_stores([&](yvo::test_node::stores & data) { snapshots = &data.snapshots; });

    // The write's first request to node 0 waits there until the commit is
    // held (the write reads what it reads before it first, unheld).
    std::mutex mutex;
    std::condition_variable changed;
    bool write_came = false;
    std::thread::id write_thread;
    bool held = false;
    bool released = false;
    // The write's requests node 0 carried out.
    int written_on_0 = 0;
    const auto wait = [&](std::unique_lock<std::mutex> & lock, const auto & until) {
        // Twenty seconds at most: only a hang holds it so long.
        return changed.wait_for(lock, std::chrono::seconds{20}, until);
    };
    const auto release = [&] {
        const std::lock_guard lock{mutex};
        released = true;
        changed.notify_all();
    };
    int state_changes_on_0 = 0;
    t.c.nodes.set_request_pause([&](std::size_t node, std::uint16_t number, bool carried) {
        if (node != 0) return;
        std::unique_lock lock{mutex};
        if (number == message) {
            // The writer's connection to node 0 carries its requests, and
            // those of the other handles come on theirs.
            if (carried && write_came && std::this_thread::get_id() == write_thread) {
                ++written_on_0;
                changed.notify_all();
            } else if (!carried && !write_came) {
                write_came = true;
                write_thread = std::this_thread::get_id();
                changed.notify_all();
                wait(lock, [&] { return held; });
            }
            return;
        }
        if (carried || number != yvo::protocol::common::set_transaction_state::number) return;
        if (++state_changes_on_0 == 2) wait(lock, [&] { return released; });
    });
    t.c.nodes.pushes(0).set_commit_pause([&] {
        std::unique_lock lock{mutex};
        if (held) return;
        held = true;
        changed.notify_all();
        wait(lock, [&] { return released; });
    });
    const auto d0 = day_on.at(0);
    bool answered = false;
    std::thread writing{[&] {
        auto written = write(writer, d0);
        const std::lock_guard lock{mutex};
        counts.written = std::move(written);
        answered = true;
        changed.notify_all();
    }};
    std::optional<std::thread> committing;
    const auto end = [&] {
        release();
        writing.join();
        if (committing) committing->join();
        t.c.nodes.pushes(0).set_commit_pause({});
        t.c.nodes.set_request_pause({});
    };
    {
        std::unique_lock lock{mutex};
        if (!wait(lock, [&] { return write_came || answered; }) || answered) {
            lock.unlock();
            end();
            ADD_FAILURE() << "the write never reached node 0: " << counts.written.second;
            return counts;
        }
    }
    // The commit writes a row into a day of each node.
    std::vector<std::int64_t> committed_rows;
    for (const auto & [node, d] : day_on)
        committed_rows.push_back(d * day + 2);
    committing.emplace([&] {
        counts.committed = push_through(committer, yvo_exp_batch_push_transactional, committed_rows);
    });
    {
        std::unique_lock lock{mutex};
        if (!wait(lock, [&] { return held && written_on_0 >= 1; })) {
            lock.unlock();
            end();
            ADD_FAILURE() << "the commit was never held: " << counts.committed.second;
            return counts;
        }
    }
    // A made-up stamp names a read that begins now.
    counts.stamped_then = stamped_rows_of(t.c, *snapshots, 1'000'000'000, met(d0));
    counts.held_then = held_rows_of(t.c, met(d0));
    if (read_after_answer) {
        // The push answers, or node 0 refused it while the commit does not
        // stand (the client sends it again once it read the table anew,
        // which the held commit holds): the commit goes on then.
        const auto refused_there = [&] {
            return std::ranges::any_of(
                t.c.nodes.pushes(0).log(),
                [](const yvo::test_node::logged_push & push) { return push.refused == yvo_e_conflict; });
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{20};
        const auto done = [&] {
            const std::lock_guard lock{mutex};
            return answered;
        };
        while (!done() && !refused_there() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds{2});
        release();
        writing.join();
        // A read made once the write answered: before the commit stands or
        // after it, never without the write.
        counts.seen = selected_count(t.c.handle);
        release();
        committing->join();
        t.c.nodes.pushes(0).set_commit_pause({});
        t.c.nodes.set_request_pause({});
    } else {
        end();
    }
    counts.after = read_count(t.c.handle);
    return counts;
}

std::vector<std::int64_t> one_row(std::int64_t d)
{
    return {d * day + 1};
}

// A commit is written one node after another. A fast push into an entry the
// commit wrote on the first node, while the others were not written yet,
// came in at once: a SELECT made after the push answered was answered as of
// before the commit, from the entry's older state, and missed the pushed row
// (the clients road found this beside a move of a table's rows, whose
// commit let go of the bucket it held on one node before the commit stood).
// The push now waits until the commit stands, and the read gives its row.
TEST(transactional_push_visibility, a_fast_push_between_the_nodes_of_a_commit_is_read_after_it_answers)
{
    daily_table t;
    const auto counts = write_between_the_nodes_of_a_commit(
        t, one_row, yvo::protocol::ts::batch_push::number, [](std::int64_t d) { return d * day + 3; },
        [](yvo_handle_t writer, std::int64_t d) {
            return push_through(writer, yvo_exp_batch_push_fast, {d * day + 3});
        },
        true);
    constexpr std::uint64_t probes = 12, committed = 3;
    EXPECT_EQ(counts.committed.first, yvo_e_ok) << counts.committed.second;
    ASSERT_EQ(counts.written.first, yvo_e_ok) << counts.written.second;
    ASSERT_TRUE(counts.seen) << last_error(t.c.handle).second;
    EXPECT_TRUE(*counts.seen == probes + 1 || *counts.seen == probes + 1 + committed)
        << *counts.seen << " rows seen of " << probes << " probes, a pushed row and a commit of "
        << committed;
    EXPECT_EQ(counts.after, probes + 1 + committed);
}

// The same of the removals, which run outside any transaction: node 0 took
// the rows out of the entry as it stands at once, while a read that began
// after it was answered from the entry's state before the commit, which
// kept them. Node 0 now refuses the removal as a conflict until the commit
// stands, and the client sends it again. Each day holds two copies of a
// row.
TEST(transactional_push_visibility, a_removal_between_the_nodes_of_a_commit_is_read_after_it_answers)
{
    namespace ts = yvo::protocol::ts;
    struct removal
    {
        const char * name;
        std::uint16_t message;
        std::function<std::string(std::int64_t day)> statement;
        // The rows it removes of the probes and the committed rows.
        std::uint64_t removed;
    };
    const auto date = [](std::int64_t d) { return fmt::format("1970-01-{:02}", d + 1); };
    const std::vector<removal> removals{
        {"a DELETE of a condition", ts::delete_where::number,
         [](std::int64_t d) {
             return fmt::format("DELETE FROM t IN RANGE(1970-01-01, +1y) WHERE n = {}", d * day + 1);
         },
         2},
        {"a DELETE of a range", ts::delete_range::number,
         [&](std::int64_t d) { return fmt::format("DELETE FROM t IN RANGE({}, +1d)", date(d)); }, 3},
        {"a DELETE WHERE DUPLICATE", ts::delete_where_duplicate::number,
         [](std::int64_t) { return std::string{"DELETE FROM t IN RANGE(1970-01-01, +1y) WHERE DUPLICATE"}; },
         12},
    };
    for (const auto & [name, message, statement, removed] : removals) {
        SCOPED_TRACE(name);
        daily_table t;
        const auto counts = write_between_the_nodes_of_a_commit(
            t,
            [](std::int64_t d) {
                return std::vector<std::int64_t>{d * day + 1, d * day + 1};
            },
            message, [](std::int64_t d) { return d * day + 1; },
            [&](yvo_handle_t writer, std::int64_t d) {
                const auto answer = run_query(writer, statement(d));
                return std::pair{answer.code,
                                 answer.code == yvo_e_ok ? std::string{} : last_error(writer).second};
            },
            false);
        constexpr std::uint64_t probes = 24, committed = 3;
        EXPECT_EQ(counts.committed.first, yvo_e_ok) << counts.committed.second;
        EXPECT_EQ(counts.written.first, yvo_e_ok) << counts.written.second;
        // A read that began once node 0 carried the removal out gives no row
        // that node 0 removed.
        ASSERT_TRUE(counts.stamped_then);
        EXPECT_LE(*counts.stamped_then, counts.held_then)
            << "a read gave " << *counts.stamped_then << " copies of a row the nodes held "
            << counts.held_then << " of";
        EXPECT_EQ(counts.after, probes + committed - removed);
    }
}

// A count over a day that six writers never write, while they commit into
// the other days of the table, is the day's rows every time, with no read
// refused; a count over the whole table sees whole pushes only.
TEST(transactional_push_visibility, a_fixed_range_reads_its_rows_while_six_threads_commit_around_it)
{
    daily_table t;
    std::vector<std::int64_t> fixed;
    for (std::int64_t s = 0; s < 500; ++s)
        fixed.push_back(10 * day + s);
    t.push(yvo_exp_batch_push_transactional, fixed);
    constexpr std::size_t writers = 6;
    constexpr std::int64_t rows_a_push = 40;
    std::atomic<bool> stop{false};
    std::atomic<int> failed_pushes{0};
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            open_handle own;
            if (yvo_connect(own, t.c.nodes.uri().c_str()) != yvo_e_ok) {
                ++failed_pushes;
                return;
            }
            for (std::int64_t k = 0; !stop; ++k) {
                std::vector<yvo_timespec_t> stamps;
                std::vector<std::int64_t> values;
                for (std::int64_t r = 0; r < rows_a_push; ++r) {
                    // Days 0 to 9, never day 10.
                    stamps.push_back({(k % 10) * day + static_cast<std::int64_t>(w) * 1000 + r, k});
                    values.push_back(r);
                }
                const yvo_exp_batch_push_column_t data[] = {{"n", yvo_ts_column_int64, values.data()}};
                yvo_exp_batch_push_table_t table{};
                table.name = "t";
                table.data = {stamps.size(), 1, stamps.data(), data};
                if (yvo_exp_batch_push(own, yvo_exp_batch_push_transactional, &table, nullptr, 1) != yvo_e_ok)
                    ++failed_pushes;
            }
        });
    }
    const auto count_of = [&](const char * text) -> std::optional<std::uint64_t> {
        yvo_query_result_t * result = nullptr;
        std::optional<std::uint64_t> count;
        if (yvo_query(t.c.handle, text, &result) == yvo_e_ok && result != nullptr && result->row_count == 1)
            count = result->rows[0][0].payload[0];
        if (result != nullptr) yvo_release(t.c.handle, result);
        return count;
    };
    std::multiset<std::uint64_t> day_counts, whole_counts;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{3};
    while (std::chrono::steady_clock::now() < until) {
        const auto day_count = count_of("SELECT count(n) FROM t IN RANGE(1970-01-11, +1d)");
        const auto whole = count_of("SELECT count(n) FROM t IN RANGE(1970-01-01, +1y)");
        ASSERT_TRUE(day_count && whole) << last_error(t.c.handle).second;
        day_counts.insert(*day_count);
        whole_counts.insert(*whole);
    }
    stop = true;
    for (auto & thread : threads)
        thread.join();

    EXPECT_EQ(failed_pushes, 0);
    EXPECT_EQ(std::set<std::uint64_t>(day_counts.begin(), day_counts.end()),
              std::set<std::uint64_t>{fixed.size()});
    for (const auto count : std::set<std::uint64_t>{whole_counts.begin(), whole_counts.end()})
        EXPECT_EQ((count - fixed.size()) % rows_a_push, 0u) << count << " rows: part of a push";
    yvo::test_node::read_snapshots::refusal_counts refused;
    t.c.nodes.change_stores([&](yvo::test_node::stores & data) { refused = data.snapshots.refusals(); });
    EXPECT_EQ(refused.requests, 0u);
}

} // namespace YVO_FILE_ID
