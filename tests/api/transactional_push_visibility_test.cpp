#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "year_counts.hpp"

#include "node/stores/push_store.hpp"
#include "serialization/protocol/entry_messages.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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

// A commit is written one node after another, and reads see it once it is
// written on every node. A fast push into an entry the commit wrote on the
// first node, while the others were not written yet, came in at once: a
// SELECT made after the push answered was answered as of before the commit,
// from the entry's older state, and missed the pushed row (the clients road
// found this beside a move of a table's rows, whose commit let go of the
// bucket it held on one node before the commit stood). The push now waits
// until the commit stands, and the read gives its row.
TEST(transactional_push_visibility, a_fast_push_between_the_nodes_of_a_commit_is_read_after_it_answers)
{
    daily_table t;
    const auto push_through = [](yvo_handle_t handle, yvo_exp_batch_push_mode_t mode,
                                 std::vector<std::int64_t> seconds) {
        std::vector<yvo_timespec_t> stamps;
        for (const auto at : seconds)
            stamps.push_back({at, 0});
        const yvo_exp_batch_push_column_t data[] = {{"n", yvo_ts_column_int64, seconds.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {seconds.size(), 1, stamps.data(), data};
        const auto code = yvo_exp_batch_push(handle, mode, &table, nullptr, 1);
        return std::pair{code, code == yvo_e_ok ? std::string{} : last_error(handle).second};
    };
    // The writer's copy of the table is read before the commit (a read of
    // a definition waits for a commit to stand), by its pushing one row a
    // day, which shows which node holds which day.
    open_handle committer, writer;
    ASSERT_EQ(yvo_connect(committer, t.c.nodes.uri().c_str()), yvo_e_ok);
    ASSERT_EQ(yvo_connect(writer, t.c.nodes.uri().c_str()), yvo_e_ok);
    std::vector<std::int64_t> probes;
    for (std::int64_t d = 0; d < 12; ++d)
        probes.push_back(d * day + 1);
    const auto probed = push_through(writer, yvo_exp_batch_push_fast, probes);
    ASSERT_EQ(probed.first, yvo_e_ok) << probed.second;
    // A day of each node.
    std::map<std::size_t, std::int64_t> day_on;
    for (const auto & [d, node] : t.nodes_of_days())
        day_on[node] = d;
    ASSERT_EQ(day_on.size(), t.c.nodes.size()) << "a node holds no day";
    // The reader's copy too.
    ASSERT_EQ(selected_count(t.c.handle), probes.size());

    // The first commit request to come writes the transaction on every
    // node, holding the entries' store of its node, as those that come
    // after it wait holding theirs: node 0's commit request (its second
    // change of the transaction's state, after the precommit) is held on
    // its way, and the commit is held once it is written on node 0, so that
    // a push there is taken in (or refused) at once.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    const auto release = [&] {
        const std::lock_guard lock{mutex};
        released = true;
        changed.notify_all();
    };
    const auto hold = [&](std::unique_lock<std::mutex> & lock) {
        // Twenty seconds at most: only a hang holds it so long.
        changed.wait_for(lock, std::chrono::seconds{20}, [&] { return released; });
    };
    int state_changes_on_0 = 0;
    t.c.nodes.set_request_pause([&](std::size_t node, std::uint16_t message, bool carried) {
        if (node != 0 || carried || message != yvo::protocol::common::set_transaction_state::number) return;
        std::unique_lock lock{mutex};
        if (++state_changes_on_0 == 2) hold(lock);
    });
    t.c.nodes.pushes(0).set_commit_pause([&] {
        std::unique_lock lock{mutex};
        if (held) return;
        held = true;
        changed.notify_all();
        hold(lock);
    });
    // The commit writes a row into a day of each node.
    std::vector<std::int64_t> committed_rows;
    for (const auto & [node, d] : day_on)
        committed_rows.push_back(d * day + 2);
    std::pair<yvo_error_t, std::string> committed;
    std::thread committing{
        [&] { committed = push_through(committer, yvo_exp_batch_push_transactional, committed_rows); }};
    bool was_held = false;
    {
        std::unique_lock lock{mutex};
        was_held = changed.wait_for(lock, std::chrono::seconds{20}, [&] { return held; });
    }
    if (!was_held) {
        release();
        committing.join();
        FAIL() << "the commit was never held: " << committed.second;
    }
    std::atomic<bool> pushed{false};
    std::pair<yvo_error_t, std::string> fast;
    std::thread pushing{[&] {
        fast = push_through(writer, yvo_exp_batch_push_fast, {day_on.at(0) * day + 3});
        pushed = true;
    }};
    // The push answers, or the node refuses it while the commit does not
    // stand: the commit goes on then.
    const auto refused_there = [&] {
        return std::ranges::any_of(t.c.nodes.pushes(0).log(), [](const yvo::test_node::logged_push & push) {
            return push.refused == yvo_e_conflict;
        });
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{20};
    while (!pushed && !refused_there() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds{2});
    if (!pushed) release();
    pushing.join();
    // A read made once the push answered: before the commit stands or
    // after it, never without the pushed row.
    const auto seen = selected_count(t.c.handle);
    release();
    committing.join();
    t.c.nodes.pushes(0).set_commit_pause({});
    t.c.nodes.set_request_pause({});
    EXPECT_EQ(committed.first, yvo_e_ok) << committed.second;
    ASSERT_EQ(fast.first, yvo_e_ok) << fast.second;
    ASSERT_TRUE(seen) << last_error(t.c.handle).second;
    EXPECT_TRUE(*seen == probes.size() + 1 || *seen == probes.size() + 1 + committed_rows.size())
        << *seen << " rows seen of " << probes.size() << " probes, a pushed row and a commit of "
        << committed_rows.size();
    EXPECT_EQ(read_count(t.c.handle), probes.size() + 1 + committed_rows.size());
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
