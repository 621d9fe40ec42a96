// A change of a table's time to live while it holds rows, under faults and
// beside other clients: what it answers says what is known, no reader loses
// or doubles a row, and the change run again finishes the move. The model is
// a table made with the time to live the change asked for, given the same
// rows.

#include "connected_cluster.hpp"
#include "move_markers.hpp"
#include "ttl_tables.hpp"

#include "errors/map_error.hpp"
#include "node/test_node.hpp"
#include "records/entries/bucket_names.hpp"
#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/common/search_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/alter_table.hpp"
#include "serialization/protocol/ts/batch_push.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"
#include "support/time_bound.hpp"
#include "support/within_bound.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace node = yvo::test_node;

constexpr std::int64_t month = 30 * 86'400;
constexpr std::uint64_t month_ms = month * 1000;

// Two tables of the same rows, on both sides of the change: "moved" made
// without a time to live, "model" with a month.
struct ttl_pair
{
    explicit ttl_pair(std::size_t nodes) : c{nodes}
    {
        create_ttl_table(c.handle, "moved", 0);
        create_ttl_table(c.handle, "model", month);
        rows = ttl_rows::make(ttl_first_second, 1'800, 24, 0);
        for (const char * table : {"moved", "model"})
            EXPECT_EQ(push_ttl_rows(c.handle, table, rows), yvo_e_ok) << last_error(c.handle).second;
    }

    // Every node answers every request as it should again.
    void heal() { c.heal(); }

    void expect_whole(std::size_t count) { expect_same_reads(c.handle, "moved", "model", count); }

    connected_cluster c;
    ttl_rows rows;
};

// A fault that meets the move, set on every node.
struct move_fault
{
    const char * name;
    std::function<void(node::node_faults &)> set;
    // The node stops: it is started again before the change runs again.
    bool stops = false;
    // It meets the commit of a statement's transaction as well.
    bool meets_commit = false;
};

std::vector<move_fault> move_faults()
{
    using node::fault;
    // Until the faults are healed: whatever the library sends again meets
    // them too.
    constexpr std::uint32_t every_time = 1'000;
    const auto reply = [](fault kind, std::uint16_t message, std::uint32_t skip = 0) {
        return [=](node::node_faults & f) {
            f.reply = {kind, every_time, std::chrono::milliseconds{0}, message, skip};
        };
    };
    return {
        {"a lost answer to a read of the rows", reply(fault::drop, yvo::protocol::ts::bulk_reader::number)},
        {"a node that refuses to empty an earlier bucket",
         [=](node::node_faults & f) {
             f.carried = {node::carried_fault::status, every_time,
                          yvo::client::map_error(yvo_e_internal_remote),
                          yvo::protocol::ts::batch_push_truncate::number};
         }},
        {"a request of the move lost on its way",
         reply(fault::lose_request, yvo::protocol::ts::batch_push::number)},
        {"a lost answer to the rows written into the new bucket",
         reply(fault::drop, yvo::protocol::ts::batch_push::number)},
        {"a late answer to a read of the rows",
         [](node::node_faults & f) {
             f.reply = {fault::delay, every_time, std::chrono::milliseconds{1'500},
                        yvo::protocol::ts::bulk_reader::number};
         }},
        {"a node that stops once it took the move's writes",
         reply(fault::end, yvo::protocol::ts::batch_push::number), true, true},
        {"a refused precommit", [](node::node_faults & f) { f.refuse_precommit = yvo_e_resource_locked; },
         false, true},
        {"a lost answer to the commit",
         reply(fault::drop, yvo::protocol::common::set_transaction_state::number, 1), false, true},
    };
}

// The answer of a change of the time to live of "moved" whose move a fault
// stopped: the time to live is set, how many shards still hold rows under
// the one before, and what to do.
void expect_set_and_left_to_move(yvo_error_t code, const std::string & said)
{
    EXPECT_EQ(code, yvo_e_partial_failure) << said;
    EXPECT_NE(said.find("The time to live of table 'moved' is set to 2592000 s, but"), std::string::npos)
        << said;
    EXPECT_NE(said.find("of its 12 shards still hold rows in buckets named by an earlier time to live"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("run the statement again"), std::string::npos) << said;
}

class ttl_move_faults : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>>
{
};

TEST_P(ttl_move_faults, a_fault_answers_what_is_known_and_the_change_run_again_finishes)
{
    const auto [nodes, which] = GetParam();
    const auto fault = move_faults().at(which);
    SCOPED_TRACE(fault.name);
    ttl_pair pair{nodes};
    auto & c = pair.c;
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
    c.nodes.change_faults([&](node::fault_switches & f) {
        for (auto & one : f.nodes)
            fault.set(one);
    });
    const yvo_error_t first = yvo_ts_set_ttl(c.handle, "moved", month_ms);
    const auto said = last_error(c.handle).second;
    pair.heal();
    if (fault.stops)
        for (std::size_t at = 0; at < c.nodes.size(); ++at)
            c.nodes.set_refusing(at, false);
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 60'000), yvo_e_ok);
    // The fault stopped the move: the answer says that the time to live is
    // set, how many shards still hold rows under the one before, and what
    // to do, also when a node has not confirmed the move's commit.
    expect_set_and_left_to_move(first, said);
    // Whatever the move reached, every reader gives every row once.
    pair.expect_whole(24);
    ASSERT_EQ(yvo_ts_set_ttl(c.handle, "moved", month_ms), yvo_e_ok) << last_error(c.handle).second;
    expect_buckets_as_model(c.handle, "moved", "model");
    pair.expect_whole(24);
}

std::string fault_case_name(const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>> & info)
{
    std::string name = std::to_string(std::get<0>(info.param)) + "_nodes_";
    for (const char * at = move_faults().at(std::get<1>(info.param)).name; *at != 0; ++at)
        name += std::isalnum(static_cast<unsigned char>(*at)) != 0 ? *at : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(faults, ttl_move_faults,
                         ::testing::Combine(::testing::Values(std::size_t{1}, std::size_t{3}),
                                            ::testing::Range(std::size_t{0}, move_faults().size())),
                         fault_case_name);

class ttl_unfinished_moves : public ::testing::TestWithParam<std::size_t>
{
};

// A move stopped by a fault leaves a marker: a write that meets stored rows
// finishes the move before it writes.
TEST_P(ttl_unfinished_moves, a_write_that_meets_stored_rows_finishes_the_move_first)
{
    ttl_pair pair{GetParam()};
    auto & c = pair.c;
    c.nodes.change_faults([](node::fault_switches & f) {
        for (auto & one : f.nodes)
            one.reply = {node::fault::lose_request, 1'000, {}, yvo::protocol::ts::bulk_reader::number};
    });
    ASSERT_EQ(yvo_ts_set_ttl(c.handle, "moved", month_ms), yvo_e_partial_failure);
    pair.heal();
    // Every row pushed before the change, once more, deduplicated: the
    // table keeps them once.
    for (const char * table : {"moved", "model"})
        EXPECT_EQ(push_ttl_rows(c.handle, table, pair.rows, yvo_exp_batch_push_transactional,
                                yvo_exp_batch_deduplication_mode_drop),
                  yvo_e_ok)
            << last_error(c.handle).second;
    expect_buckets_as_model(c.handle, "moved", "model");
    pair.expect_whole(24);
}

// While another client moves the table (its marker changed as this handle
// saw it less than the lease ago), a change of the time to live and a write
// that meets stored rows wait for it within the handle's time-out, then are
// refused, nothing of them done, and a read whose rows it may move fails
// naming it; once it stopped, the next change takes the move over.
TEST_P(ttl_unfinished_moves, another_client_moving_the_table_holds_writes_that_meet_its_rows)
{
    ttl_pair pair{GetParam()};
    auto & c = pair.c;
    const auto held_until = [&](std::int64_t until_ns) { plant_move_marker(c, "moved", 0xA0, until_ns); };
    const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    held_until(now_ns + 3'600'000'000'000);
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
    EXPECT_EQ(yvo_ts_set_ttl(c.handle, "moved", month_ms), yvo_e_resource_locked);
    EXPECT_NE(last_error(c.handle).second.find("Another client is moving the rows of table 'moved'"),
              std::string::npos)
        << last_error(c.handle).second;
    EXPECT_EQ(push_ttl_rows(c.handle, "moved", pair.rows, yvo_exp_batch_push_transactional,
                            yvo_exp_batch_deduplication_mode_drop),
              yvo_e_resource_locked);
    EXPECT_NE(last_error(c.handle).second.find("Another client is moving the rows of table 'moved'"),
              std::string::npos)
        << last_error(c.handle).second;
    EXPECT_NE(last_error(c.handle).second.find("nothing of it was written; send it again"), std::string::npos)
        << last_error(c.handle).second;
    const auto refused = run_query(c.handle, "DELETE FROM moved WHERE DUPLICATE");
    EXPECT_EQ(refused.code, yvo_e_resource_locked) << refused.message;
    const yvo_bulk_reader_table_t read{"moved", nullptr, 0};
    yvo_bulk_reader_t reader = nullptr;
    const char * columns[] = {"i"};
    EXPECT_EQ(yvo_bulk_reader_fetch(c.handle, columns, 1, &read, 1, &reader), yvo_e_conflict);
    EXPECT_NE(last_error(c.handle).second.find("were being moved to the buckets of its time to live"),
              std::string::npos)
        << last_error(c.handle).second;
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 60'000), yvo_e_ok);
    // The other client stopped: its marker's time is over.
    held_until(0);
    ASSERT_EQ(yvo_ts_set_ttl(c.handle, "moved", month_ms), yvo_e_ok) << last_error(c.handle).second;
    expect_buckets_as_model(c.handle, "moved", "model");
    pair.expect_whole(24);
}

// A table dropped while a move of its buckets is unfinished takes the
// move's marker with its buckets: by their prefix, and one by one when
// another table's buckets begin alike ("moved.bkt.x").
TEST_P(ttl_unfinished_moves, dropping_the_table_takes_the_marker_of_its_move)
{
    for (const bool sharer : {false, true}) {
        SCOPED_TRACE(sharer ? "beside a table whose buckets begin alike" : "alone");
        ttl_pair pair{GetParam()};
        auto & c = pair.c;
        if (sharer) {
            const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                    {"v", yvo_ts_column_int64}};
            ASSERT_EQ(yvo_ts_create(c.handle, "moved.bkt.x", 3'600'000, columns, 2), yvo_e_ok);
            const yvo_timespec_t time{ttl_first_second, 0};
            const std::int64_t value = 1;
            const yvo_exp_batch_push_column_t pushed[] = {{"v", yvo_ts_column_int64, &value}};
            yvo_exp_batch_push_table_t table{};
            table.name = "moved.bkt.x";
            table.data = {1, 1, &time, pushed};
            ASSERT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_transactional, &table, nullptr, 1),
                      yvo_e_ok);
        }
        c.nodes.change_faults([](node::fault_switches & f) {
            for (auto & one : f.nodes)
                one.reply = {node::fault::lose_request, 1'000, {}, yvo::protocol::ts::bulk_reader::number};
        });
        ASSERT_EQ(yvo_ts_set_ttl(c.handle, "moved", month_ms), yvo_e_partial_failure);
        pair.heal();
        const auto markers = [&] {
            const auto names = bucket_names(c.handle, "moved");
            return std::ranges::count(names, std::string{"..ts.moved.bkt.moving"});
        };
        ASSERT_EQ(markers(), 1);
        const auto dropped = run_query(c.handle, "DROP TABLE moved");
        ASSERT_EQ(dropped.code, yvo_e_ok) << dropped.message;
        EXPECT_EQ(markers(), 0);
        // The other table keeps its bucket.
        EXPECT_EQ(bucket_names(c.handle, "moved.bkt.x").size(), sharer ? 1U : 0U);
    }
}

// Another client pushes into the table while its time to live changes: no
// row is lost and none doubled, on the road that adds the moved rows to the
// new bucket and on the one that writes a shard back.
TEST_P(ttl_unfinished_moves, rows_pushed_while_the_table_moves_are_kept_once)
{
    ttl_pair pair{GetParam()};
    auto & c = pair.c;
    open_handle other;
    ASSERT_EQ(yvo_connect(other, c.nodes.uri().c_str()), yvo_e_ok);
    // Each push reads the table's definition as it is then.
    ASSERT_EQ(yvo_option_set_table_cache_ttl(other, 0), yvo_e_ok);
    std::atomic<bool> done{false};
    std::size_t pushed = 0;
    std::thread pusher{[&] {
        for (int k = 0; !done.load() || k < 4; ++k) {
            auto one = ttl_rows::make(ttl_first_second + 60 + k * 613 % 43'200, 1, 1, 2 + k);
            for (const char * table : {"moved", "model"}) {
                // A push whose definition of the table was read just before
                // the time to live changed names the earlier bucket: it is
                // refused whole, and sent again.
                yvo_error_t code = push_ttl_rows(other, table, one);
                for (int again = 0; code == yvo_e_invalid_argument && again < 3; ++again)
                    code = push_ttl_rows(other, table, one);
                ASSERT_EQ(code, yvo_e_ok) << last_error(other).second;
            }
            ++pushed;
        }
    }};
    const yvo_error_t changed = yvo_ts_set_ttl(c.handle, "moved", month_ms);
    done = true;
    pusher.join();
    EXPECT_EQ(changed, yvo_e_ok) << last_error(c.handle).second;
    expect_buckets_as_model(c.handle, "moved", "model");
    pair.expect_whole(24 + pushed);
}

// How long a change of "moved"'s time to live takes on a pair of `nodes`
// nodes that nothing disturbs: the baseline of the bounds below, timed in
// the same run.
std::chrono::nanoseconds undisturbed_move(std::size_t nodes)
{
    ttl_pair quiet{nodes};
    return yvo::test::time_of([&] {
        EXPECT_EQ(yvo_ts_set_ttl(quiet.c.handle, "moved", month_ms), yvo_e_ok)
            << last_error(quiet.c.handle).second;
    });
}

// Runs `during(other)` on another client while the change of "moved"'s
// time to live has read its rows and not committed yet: `hold(c)` sets what
// holds the move there (the cluster is healed after). The other client
// waits `timeout_ms` for an answer; the change is expected to succeed.
void while_the_move_reads(ttl_pair & pair, const std::function<void(yvo_handle_t)> & during,
                          const std::function<void(connected_cluster &)> & hold, int timeout_ms)
{
    auto & c = pair.c;
    open_handle other;
    c.connect_another(other, timeout_ms);
    const auto read_number = yvo::protocol::ts::bulk_reader::number;
    // The reads the nodes were sent, alone or in a list of requests.
    const auto reads = [&] {
        return std::ranges::count_if(c.nodes.requests(), [&](const node::logged_request & logged) {
            return logged.message == read_number ||
                   std::ranges::any_of(logged.carried,
                                       [&](const auto & item) { return item.message == read_number; });
        });
    };
    const auto reads_before = reads();
    hold(c);
    yvo_error_t changed = yvo_e_ok;
    std::thread change{[&] { changed = yvo_ts_set_ttl(c.handle, "moved", month_ms); }};
    // A hang bound: the move asks for the rows at once.
    for (int k = 0; k < 6'000 && reads() == reads_before; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    const bool read_sent = reads() > reads_before;
    during(other);
    change.join();
    c.nodes.set_request_pause({});
    pair.heal();
    ASSERT_TRUE(read_sent);
    EXPECT_EQ(changed, yvo_e_ok) << last_error(c.handle).second;
}

// The same, the answers to the move's reads `late` late.
void while_the_move_reads(ttl_pair & pair, const std::function<void(yvo_handle_t)> & during,
                          std::chrono::milliseconds late = std::chrono::milliseconds{1'000})
{
    const auto read_number = yvo::protocol::ts::bulk_reader::number;
    const auto answer_late = [&](connected_cluster & c) {
        c.nodes.change_faults([&](node::fault_switches & f) {
            for (auto & one : f.nodes)
                one.reply = {node::fault::delay, 1'000, late, read_number};
        });
    };
    while_the_move_reads(pair, during, answer_late, 30'000);
}

// The move's first read of the rows, held on its node until the DELETEs
// another client sends meanwhile were refused for longer than that client's
// time-out: the first DELETE a node carries out past it lets the read go.
// A hang bound lets it go anyway.
struct read_held_past_a_time_out
{
    explicit read_held_past_a_time_out(std::chrono::nanoseconds time_out) : time_out_{time_out} {}

    // The node's pause before (`carried` false) and after it carries a
    // request out.
    void pause(std::uint16_t message, bool carried)
    {
        std::unique_lock lock{mutex_};
        if (message == yvo::protocol::ts::bulk_reader::number && !carried && !held_) {
            held_ = true;
            released_cv_.wait_for(lock, std::chrono::minutes{2}, [&] { return released_; });
            return;
        }
        if (message != yvo::protocol::ts::delete_range::number || !carried || !held_ || released_) return;
        const auto now = yvo::test::bound_clock::now();
        ++deletes_;
        if (!first_delete_) first_delete_ = now;
        if (now - *first_delete_ <= time_out_) return;
        held_for_ = now - *first_delete_;
        released_ = true;
        released_cv_.notify_all();
    }

    // How long the DELETEs were refused before the read went on: 0 when
    // the hang bound let it go.
    std::chrono::nanoseconds held_for() const
    {
        std::lock_guard lock{mutex_};
        return held_for_;
    }
    int deletes() const
    {
        std::lock_guard lock{mutex_};
        return deletes_;
    }

  private:
    std::chrono::nanoseconds time_out_;
    mutable std::mutex mutex_;
    std::condition_variable released_cv_;
    bool held_ = false;
    bool released_ = false;
    std::optional<yvo::test::bound_clock::time_point> first_delete_;
    std::chrono::nanoseconds held_for_{0};
    int deletes_ = 0;
};

// Another client's UPDATE lands while the move reads the rows it moves:
// the UPDATE is kept, or refused with nothing done, never undone by the
// move's commit.
TEST_P(ttl_unfinished_moves, an_update_while_the_move_reads_its_rows_is_never_undone)
{
    ttl_pair pair{GetParam()};
    auto & c = pair.c;
    query_table updated;
    while_the_move_reads(
        pair, [&](yvo_handle_t other) { updated = run_query(other, "UPDATE moved SET i = i + 7"); });
    if (updated.code == yvo_e_ok) {
        const auto modelled = run_query(c.handle, "UPDATE model SET i = i + 7");
        ASSERT_EQ(modelled.code, yvo_e_ok) << modelled.message;
    } else {
        EXPECT_EQ(updated.code, yvo_e_conflict) << updated.message;
    }
    expect_buckets_as_model(c.handle, "moved", "model");
    pair.expect_whole(24);
}

// Another client's DELETE, by time range or by condition, lands while the
// move reads the rows it moves: the nodes where the move holds the table
// refuse it until the move ends, and the client sends it again, so that it
// answers success and its rows stay deleted, never brought back by the
// move's commit.
TEST_P(ttl_unfinished_moves, a_delete_while_the_move_reads_its_rows_is_never_undone)
{
    // The statement, where {} names the table, and the rows it leaves.
    const std::vector<std::pair<const char *, std::size_t>> deletes = {
        {"DELETE FROM {} IN RANGE(2024-06-01T02:00:00, +3h)", 18},
        {"DELETE FROM {} WHERE i > 30", 19},
    };
    for (const auto & [statement, left] : deletes) {
        SCOPED_TRACE(statement);
        ttl_pair pair{GetParam()};
        auto & c = pair.c;
        query_table deleted;
        while_the_move_reads(pair, [&](yvo_handle_t other) {
            deleted = run_query(other, fmt::format(fmt::runtime(statement), "moved"));
        });
        EXPECT_EQ(deleted.code, yvo_e_ok) << deleted.message;
        const auto modelled = run_query(c.handle, fmt::format(fmt::runtime(statement), "model"));
        ASSERT_EQ(modelled.code, yvo_e_ok) << modelled.message;
        expect_buckets_as_model(c.handle, "moved", "model");
        pair.expect_whole(left);
    }
}

// The same DELETE while the move holds the table longer than the deleting
// client waits for a node: refused by every node the move holds, it is
// asked again as a whole once the move ended, and answers success with its
// rows deleted. The move is held until the DELETE was refused for longer
// than its time-out, then let go at a sending of the DELETE; the time-out
// leaves the sendings that follow the time to see the move end.
TEST_P(ttl_unfinished_moves, a_delete_the_move_holds_longer_than_the_time_out_waits_for_it)
{
    const yvo::test::time_bound time_out{
        .waits = std::chrono::seconds{2},
        .waits_are = "the DELETE's pauses between its sendings, up to 400 ms each",
        .baselines = {{4, undisturbed_move(GetParam()), "an undisturbed move of the rows"}}};
    const auto time_out_ms =
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(time_out.limit()).count());
    ttl_pair pair{GetParam()};
    auto & c = pair.c;
    const std::string statement = "DELETE FROM {} IN RANGE(2024-06-01T02:00:00, +3h)";
    const auto held = std::make_shared<read_held_past_a_time_out>(time_out.limit());
    const auto hold = [&](connected_cluster & held_cluster) {
        held_cluster.nodes.set_request_pause(
            [held](std::size_t, std::uint16_t message, bool carried) { held->pause(message, carried); });
    };
    query_table deleted;
    while_the_move_reads(
        pair,
        [&](yvo_handle_t other) {
            deleted = run_query(other, fmt::format(fmt::runtime(statement), "moved"));
        },
        hold, time_out_ms);
    EXPECT_GT(held->held_for(), time_out.limit())
        << "the DELETE's time-out: " << yvo::test::bound_text(time_out);
    EXPECT_GT(held->deletes(), 1);
    EXPECT_EQ(deleted.code, yvo_e_ok)
        << deleted.message << " (time-out " << yvo::test::bound_text(time_out) << ")";
    const auto modelled = run_query(c.handle, fmt::format(fmt::runtime(statement), "model"));
    ASSERT_EQ(modelled.code, yvo_e_ok) << modelled.message;
    expect_buckets_as_model(c.handle, "moved", "model");
    pair.expect_whole(18);
}

// On three nodes a shard's move can fall whole between a DELETE reaching
// the node of the shard's new bucket and it reaching the node of its
// earlier one: no node refuses it. The DELETE reads that a move started
// meanwhile and is sent again, so that the rows the move took stay deleted.
// Each node in turn takes the DELETE late, while the move runs and commits;
// the DELETE is the handle's first, or follows one that read the table's
// moves settled (which it starts from instead of reading them).
TEST(ttl_delete_beside_a_move, a_move_between_the_nodes_a_delete_reaches_brings_no_row_back)
{
    const auto delete_number = yvo::protocol::ts::delete_range::number;
    const std::string statement = "DELETE FROM {} IN RANGE(2024-06-01T00:00:00, +10h)";
    // How late the late node takes the DELETE: long past the move, which
    // runs meanwhile, however slow the machine.
    const yvo::test::time_bound delay{
        .waits = std::chrono::seconds{3},
        .waits_are = "the DELETE reaching every node, a pause",
        .baselines = {{10, undisturbed_move(3), "an undisturbed move of the rows"}}};
    const auto delay_ms = std::chrono::ceil<std::chrono::milliseconds>(delay.limit());
    for (const bool after_another : {false, true})
        for (std::size_t late = 0; late < 3; ++late) {
            SCOPED_TRACE(fmt::format("node {} takes the DELETE late, {}{}", late,
                                     yvo::test::bound_text(delay),
                                     after_another ? ", after another DELETE" : ""));
            ttl_pair pair{3};
            auto & c = pair.c;
            open_handle other;
            c.connect_another(other, static_cast<int>(30'000 + delay_ms.count()));
            std::size_t earlier = 0;
            if (after_another) {
                const auto before = run_query(other, "DELETE FROM moved IN RANGE(2024-05-01T00:00:00, +1h)");
                ASSERT_EQ(before.code, yvo_e_ok) << before.message;
                earlier = c.nodes.requests().size();
            }
            // The nodes the DELETE reached, alone or in a list of requests.
            const auto reached = [&] {
                std::vector<std::size_t> nodes;
                const auto logged_all = c.nodes.requests();
                for (const node::logged_request & logged : std::span{logged_all}.subspan(earlier))
                    if (logged.message == delete_number ||
                        std::ranges::any_of(logged.carried,
                                            [&](const auto & item) { return item.message == delete_number; }))
                        nodes.push_back(logged.node);
                std::ranges::sort(nodes);
                return std::ranges::distance(nodes.begin(), std::ranges::unique(nodes).begin());
            };
            c.nodes.change_faults([&](node::fault_switches & f) {
                f.nodes.at(late).reply = {node::fault::late_request, 1, delay_ms, delete_number};
            });
            std::atomic<bool> answered{false};
            query_table deleted;
            std::thread deleting{[&] {
                deleted = run_query(other, fmt::format(fmt::runtime(statement), "moved"));
                answered = true;
            }};
            // A hang bound: the DELETE goes to every node at once; the nodes
            // that take it at once carry it out as it comes.
            for (int k = 0; k < 6'000 && reached() < 3; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds{10});
            std::this_thread::sleep_for(std::chrono::milliseconds{100});
            const yvo_error_t changed = yvo_ts_set_ttl(c.handle, "moved", month_ms);
            const bool moved_first = !answered.load();
            deleting.join();
            pair.heal();
            EXPECT_EQ(changed, yvo_e_ok) << last_error(c.handle).second;
            // The move ended while the late node had not carried the DELETE out.
            EXPECT_TRUE(moved_first);
            EXPECT_EQ(deleted.code, yvo_e_ok) << deleted.message;
            const auto modelled = run_query(c.handle, fmt::format(fmt::runtime(statement), "model"));
            ASSERT_EQ(modelled.code, yvo_e_ok) << modelled.message;
            const std::size_t left = selected_rows(c.handle, "model").size();
            EXPECT_GT(left, 0U);
            EXPECT_LT(left, 24U);
            pair.expect_whole(left);
        }
}

INSTANTIATE_TEST_SUITE_P(nodes, ttl_unfinished_moves, ::testing::Values(std::size_t{1}, std::size_t{3}));

// Another handle's transactional push held changes of buckets, and its
// rollback never reached a node that holds them; no one sends it again.
struct unreached_rollback
{
    const char * name;
    std::size_t nodes;
    // Sets the faults the push meets.
    std::function<void(node::fault_switches &)> set;
    // The node stops: it is started again before the change runs.
    bool stops = false;
};

std::vector<unreached_rollback> unreached_rollbacks()
{
    using node::fault;
    namespace protocol = yvo::protocol;
    return {
        // The push's first shard is held, its second refused; every
        // rollback that follows is lost on its way.
        {"lost_on_its_way", 1,
         [](node::fault_switches & f) {
             f.nodes.at(0).carried = {node::carried_fault::status, 1,
                                      yvo::client::map_error(yvo_e_internal_remote),
                                      protocol::ts::batch_push::number, 1};
             f.nodes.at(0).reply = {fault::lose_request, 1'000, std::chrono::milliseconds{0},
                                    protocol::common::set_transaction_state::number};
         }},
        // Node 1 ends once it applied its first precommit: its changes are
        // promised, and the rollback the other nodes confirm cannot reach it.
        {"sent_while_a_precommitted_node_was_down", 3,
         [](node::fault_switches & f) {
             f.nodes.at(1).reply = {fault::end, 1, std::chrono::milliseconds{0},
                                    protocol::common::set_transaction_state::number};
         },
         true},
    };
}

void PrintTo(const unreached_rollback & point, std::ostream * out)
{
    *out << point.name;
}

class ttl_move_beside_an_unreached_rollback : public ::testing::TestWithParam<unreached_rollback>
{
};

// The change meets the holds: refused, it says what holds the bucket and
// when it is let go, and once the nodes ended the transaction (a rollback
// reached another node of it, or it sent a node nothing for its time-out of
// a transaction left open, here 1.5 s) the change run again finishes the
// move. The rollback the other handle may send later takes nothing back,
// and the held rows never come to stand. Before, a node held the buckets
// for good, and every change run again was refused as "another transaction
// held changes of an earlier bucket".
TEST_P(ttl_move_beside_an_unreached_rollback,
       the_change_run_again_finishes_once_the_nodes_end_the_transaction)
{
    const auto & point = GetParam();
    constexpr std::chrono::milliseconds left_open{1'500};
    ttl_pair pair{point.nodes};
    auto & c = pair.c;
    c.nodes.change_stores([&](node::stores & data) {
        for (auto & pushes : data.pushes)
            pushes.set_open_transaction_limit(left_open);
    });
    open_handle other;
    ASSERT_EQ(yvo_connect(other, c.nodes.uri().c_str()), yvo_e_ok);
    for (yvo_handle_t handle : {static_cast<yvo_handle_t>(c.handle), static_cast<yvo_handle_t>(other)})
        ASSERT_EQ(yvo_option_set_timeout(handle, 1'000), yvo_e_ok);
    c.nodes.change_faults(point.set);
    EXPECT_NE(push_ttl_rows(other, "moved", pair.rows), yvo_e_ok);
    // The push met its fault: a node stopped, or holds what the rollback
    // should have taken back.
    std::size_t held = 0;
    bool spent = false;
    c.nodes.change_stores([&](node::stores & data) {
        for (const auto & pushes : data.pushes)
            held += pushes.held();
    });
    c.nodes.change_faults([&](node::fault_switches & f) {
        spent = std::ranges::any_of(f.nodes, [](const node::node_faults & one) {
            return one.reply.kind == node::fault::end && one.reply.times == 0;
        });
    });
    ASSERT_TRUE(point.stops ? spent : held > 0) << "the push did not meet the fault";
    pair.heal();
    if (point.stops)
        for (std::size_t at = 0; at < c.nodes.size(); ++at)
            c.nodes.set_refusing(at, false);
    const yvo_error_t first = yvo_ts_set_ttl(c.handle, "moved", month_ms);
    const auto said = last_error(c.handle).second;
    if (first != yvo_e_ok) {
        EXPECT_NE(said.find("another transaction holds changes of an earlier bucket"), std::string::npos)
            << said;
        EXPECT_NE(said.find("lets the bucket go once that transaction ends"), std::string::npos) << said;
    }
    std::this_thread::sleep_for(left_open);
    EXPECT_EQ(yvo_ts_set_ttl(c.handle, "moved", month_ms), yvo_e_ok) << last_error(c.handle).second;
    expect_buckets_as_model(c.handle, "moved", "model");
    pair.expect_whole(24);
    // The other handle's next call sends what it kept, if anything: it
    // takes nothing back.
    int ignored = 0;
    EXPECT_EQ(yvo_option_get_timeout(other, &ignored), yvo_e_ok);
    pair.expect_whole(24);
}

INSTANTIATE_TEST_SUITE_P(, ttl_move_beside_an_unreached_rollback, ::testing::ValuesIn(unreached_rollbacks()),
                         [](const auto & info) { return std::string{info.param.name}; });

// Another handle's push into "moved" meets faults that leave its changes
// held and its rollback lost: its transaction holds the buckets while the
// test runs, and the faults are healed.
class ttl_move_beside_a_lasting_hold : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        auto & c = pair.c;
        c.nodes.change_stores([&](node::stores & data) {
            for (auto & pushes : data.pushes)
                pushes.set_open_transaction_limit(std::chrono::minutes{10});
        });
        ASSERT_EQ(yvo_connect(other, c.nodes.uri().c_str()), yvo_e_ok);
        ASSERT_EQ(yvo_option_set_timeout(other, 1'000), yvo_e_ok);
        c.nodes.change_faults(unreached_rollbacks().front().set);
        EXPECT_NE(push_ttl_rows(other, "moved", pair.rows), yvo_e_ok);
        std::size_t held = 0;
        c.nodes.change_stores([&](node::stores & data) {
            for (const auto & pushes : data.pushes)
                held += pushes.held();
        });
        ASSERT_GT(held, 0U) << "the push did not meet the fault";
        pair.heal();
    }

    ttl_pair pair{1};
    open_handle other;
};

// The change waits for another transaction's holds, which last beyond its
// time-out, each attempt's emptying of a bucket late on its way: the
// time-out of the call ends an attempt in its middle. The answer still says
// what held the bucket, as it does when the time-out comes between two
// attempts; before, it said that the move's transaction had timed out.
TEST_F(ttl_move_beside_a_lasting_hold, the_change_cut_by_its_time_out_names_the_hold_it_waited_for)
{
    namespace protocol = yvo::protocol;
    auto & c = pair.c;
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 2'000), yvo_e_ok);
    c.hold(protocol::ts::batch_push_truncate::number, {0}, std::chrono::milliseconds{300}, 1'000);
    EXPECT_NE(yvo_ts_set_ttl(c.handle, "moved", month_ms), yvo_e_ok);
    const auto said = last_error(c.handle).second;
    EXPECT_NE(said.find("another transaction holds changes of an earlier bucket"), std::string::npos) << said;
    EXPECT_NE(said.find("lets the bucket go once that transaction ends"), std::string::npos) << said;
    EXPECT_EQ(said.find("The operation timed out"), std::string::npos) << said;
    c.heal();
}

// Rows at one time come back in the order they were pushed while a move
// that a fault stopped leaves the table's shards under two names: those
// pushed before the change in the buckets of a month, those pushed after in
// the buckets of a day, whose names sort first. Every reader gives the
// month's rows first, and so does the table once the change run again moved
// them into the day's buckets. The model is a table of a day's time to live
// given the same pushes; a handle whose copy of the table predates the
// change reads the same, and so does a random reader made before the change
// and fetching after it. On several nodes a shard's two buckets mostly lie
// on two nodes, whose answers come in either order. The rows lie two to a
// shard, or one (a shard's two parts then hold one time each, and meet
// without reaching past each other).
class ttl_push_order_beside_moves : public ::testing::TestWithParam<std::tuple<std::size_t, std::int64_t>>
{
};

TEST_P(ttl_push_order_beside_moves, rows_of_one_time_come_in_push_order_before_and_after_a_stopped_move)
{
    const auto [nodes, apart] = GetParam();
    constexpr std::size_t count = 24;
    const auto shards = static_cast<std::ptrdiff_t>(count * static_cast<std::size_t>(apart) / ttl_hour);
    connected_cluster c{nodes};
    constexpr std::int64_t day = 86'400;
    create_ttl_table(c.handle, "moved", month);
    create_ttl_table(c.handle, "model", day);
    auto before = ttl_rows::make(ttl_first_second, apart, count, 0);
    for (const char * table : {"moved", "model"})
        ASSERT_EQ(push_ttl_rows(c.handle, table, before), yvo_e_ok) << last_error(c.handle).second;
    // A handle that read the table under its month's time to live, before
    // the change: its copy of the table names the earlier buckets.
    open_handle earlier;
    ASSERT_EQ(yvo_connect(earlier, c.nodes.uri().c_str()), yvo_e_ok);
    expect_same_reads(earlier, "moved", "moved", count);
    yvo_random_reader_t held = random_reader_of(earlier, "moved");
    ASSERT_NE(held, nullptr);
    const auto held_reads_as_model = [&] {
        for (const auto & ranges : {ttl_whole_day(), ttl_some_ranges()})
            EXPECT_EQ(fetched_rows(earlier, held, ranges), random_read_rows(c.handle, "model", ranges));
    };
    c.nodes.change_faults([](node::fault_switches & f) {
        for (auto & one : f.nodes)
            one.reply = {node::fault::lose_request, 1'000, {}, yvo::protocol::ts::bulk_reader::number};
    });
    ASSERT_EQ(yvo_ts_set_ttl(c.handle, "moved", day * 1000), yvo_e_partial_failure);
    c.heal();
    // The same times again, other cells: pushed after the change.
    auto after = ttl_rows::make(ttl_first_second, apart, count, 1);
    for (const char * table : {"moved", "model"})
        ASSERT_EQ(push_ttl_rows(c.handle, table, after), yvo_e_ok) << last_error(c.handle).second;
    // Each shard under both names.
    const auto named_by = [&](std::int64_t ttl_s) {
        return std::ranges::count_if(bucket_names(c.handle, "moved"), [&](const std::string & name) {
            return name.ends_with(yvo::format_ts_alias_suffix(ttl_hour * 1000, ttl_s));
        });
    };
    ASSERT_EQ(named_by(month), shards);
    ASSERT_EQ(named_by(day), shards);
    expect_same_reads(c.handle, "moved", "model", 2 * count);
    expect_same_reads(earlier, "moved", "model", 2 * count);
    held_reads_as_model();
    ASSERT_EQ(yvo_ts_set_ttl(c.handle, "moved", day * 1000), yvo_e_ok) << last_error(c.handle).second;
    expect_buckets_as_model(c.handle, "moved", "model");
    expect_same_reads(c.handle, "moved", "model", 2 * count);
    held_reads_as_model();
    yvo_release(earlier, held);
}

INSTANTIATE_TEST_SUITE_P(nodes, ttl_push_order_beside_moves,
                         ::testing::Combine(::testing::Values(std::size_t{1}, std::size_t{3}),
                                            ::testing::Values(std::int64_t{1'800}, ttl_hour)));

// A step of the move at which a node stops: the first request of `message`
// it takes (past the first `skip`), on the node that owns `entry` (none:
// node 1, which holds some of the table's buckets).
struct stall_point
{
    const char * name;
    std::uint16_t message;
    std::uint32_t skip = 0;
    const char * entry = nullptr;
};

std::vector<stall_point> stall_points()
{
    namespace protocol = yvo::protocol;
    return {
        {"the claim of the marker", protocol::blob::put::number, 0, "..ts.moved.bkt.moving"},
        {"the move generation", protocol::blob::update::number, 0, "..ts.moved.bkt.moves"},
        {"the change of the time to live", protocol::ts::alter_root::number, 0, "moved"},
        {"the listing of the buckets", protocol::common::get_by_affix::number},
        {"the emptying of an earlier bucket", protocol::ts::batch_push_truncate::number},
        {"the read of the rows", protocol::ts::bulk_reader::number},
        {"the rows written into the new bucket", protocol::ts::batch_push::number},
        {"the commit", protocol::common::set_transaction_state::number, 1},
        {"the removal of an emptied bucket", protocol::ts::nuke_bucket::number},
        {"the release of the marker", protocol::common::remove_if::number, 0, "..ts.moved.bkt.moving"},
    };
}

// How the node stops: frozen as SIGSTOP leaves a process (it takes the
// connection and the request, answers nothing, and carries out what it holds
// once resumed), or ended once it applied the request (every connection then
// refused until it starts again, with what it stored).
enum class stall : bool
{
    frozen,
    ended,
};

class ttl_move_stalled_node : public ::testing::TestWithParam<std::tuple<stall, std::size_t>>
{
};

std::uint64_t ttl_of(yvo_handle_t handle, const char * table)
{
    yvo_ts_metadata_t * metadata = nullptr;
    EXPECT_EQ(yvo_ts_get_metadata(handle, table, &metadata), yvo_e_ok) << last_error(handle).second;
    if (metadata == nullptr) return 0;
    const std::uint64_t ttl = metadata->ttl;
    yvo_release(handle, metadata);
    return ttl;
}

// The change's handle waits its time-out for the stopped node once, not at
// each step of the move: the call ends within about its time-out, saying
// what stands; a failure says nothing changed only when the time to live is
// as it was; another handle's deduplicating write beside the stopped node
// ends within its time-out too; and once the node is back the same handle's
// next change finishes the move with every row once.
TEST_P(ttl_move_stalled_node, the_change_ends_within_its_time_out_and_says_what_stands)
{
    const auto [how, which] = GetParam();
    const auto point = stall_points().at(which);
    SCOPED_TRACE(fmt::format("{} at {}", how == stall::frozen ? "frozen" : "ended", point.name));
    constexpr int timeout_ms = 3'000;
    ttl_pair pair{3};
    auto & c = pair.c;
    // The same change of a table of the same rows, every node timely.
    create_ttl_table(c.handle, "timely", 0);
    ASSERT_EQ(push_ttl_rows(c.handle, "timely", pair.rows), yvo_e_ok);
    const auto timely =
        yvo::test::time_of([&] { EXPECT_EQ(yvo_ts_set_ttl(c.handle, "timely", month_ms), yvo_e_ok); });
    open_handle other;
    ASSERT_EQ(yvo_connect(other, c.nodes.uri().c_str()), yvo_e_ok);
    for (yvo_handle_t handle : {static_cast<yvo_handle_t>(c.handle), static_cast<yvo_handle_t>(other)})
        ASSERT_EQ(yvo_option_set_timeout(handle, timeout_ms), yvo_e_ok);
    const std::size_t node = point.entry == nullptr ? 1 : c.owner_of(point.entry);
    c.nodes.change_faults([&](node::fault_switches & f) {
        f.nodes.at(node).reply = {how == stall::frozen ? node::fault::freeze : node::fault::end, 1,
                                  std::chrono::milliseconds{0}, point.message, point.skip};
    });
    yvo_error_t changed = yvo_e_ok;
    const auto took = yvo::test::time_of([&] { changed = yvo_ts_set_ttl(c.handle, "moved", month_ms); });
    const std::string said = last_error(c.handle).second;
    const auto bound = [&] {
        return yvo::test::time_bound{.waits = std::chrono::milliseconds{timeout_ms},
                                     .waits_are = "the handle's time-out",
                                     .baselines = {{4, timely, "the same change, every node timely"}},
                                     .margin = std::chrono::seconds{2}};
    };
    EXPECT_TRUE(yvo::test::within(took, bound())) << std::hex << changed << ": " << said;
    // Beside the stopped node, another handle's deduplicating write of rows
    // the table holds ends within its time-out too.
    yvo_error_t written = yvo_e_ok;
    const auto took_write = yvo::test::time_of([&] {
        written = push_ttl_rows(other, "moved", pair.rows, yvo_exp_batch_push_transactional,
                                yvo_exp_batch_deduplication_mode_drop);
    });
    EXPECT_TRUE(yvo::test::within(took_write, bound()))
        << std::hex << written << ": " << last_error(other).second;
    pair.heal();
    // One answer never both asks to run the change again and forbids it.
    if (said.find("run the statement again") != std::string::npos) {
        EXPECT_EQ(said.find("must not be run again"), std::string::npos) << said;
    }
    // The answer says what stands: a time to live set, one that may have
    // been, or, for any other failure, nothing changed.
    const std::uint64_t ttl = ttl_of(other, "moved");
    if (changed == yvo_e_ok || said.find("is set to 2592000 s") != std::string::npos) {
        EXPECT_EQ(ttl, month_ms) << said;
    } else if (said.find("may have been set") == std::string::npos) {
        EXPECT_EQ(ttl, 0U) << std::hex << changed << ": " << said;
        // A code that says part may stand names the part: here, none does.
        EXPECT_NE(changed, yvo_e_partial_failure) << said;
        EXPECT_NE(said.find("The time to live of table 'moved' is not changed"), std::string::npos) << said;
    }
    // The same handle's next change, once the node is back, finishes it.
    const auto took_again = yvo::test::time_of([&] {
        EXPECT_EQ(yvo_ts_set_ttl(c.handle, "moved", month_ms), yvo_e_ok) << last_error(c.handle).second;
    });
    EXPECT_TRUE(yvo::test::within(took_again, bound()));
    expect_buckets_as_model(c.handle, "moved", "model");
    pair.expect_whole(24);
}

std::string stall_case_name(const ::testing::TestParamInfo<std::tuple<stall, std::size_t>> & info)
{
    std::string name = std::get<0>(info.param) == stall::frozen ? "frozen_at_" : "ended_at_";
    for (const char * at = stall_points().at(std::get<1>(info.param)).name; *at != 0; ++at)
        name += std::isalnum(static_cast<unsigned char>(*at)) != 0 ? *at : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(, ttl_move_stalled_node,
                         ::testing::Combine(::testing::Values(stall::frozen, stall::ended),
                                            ::testing::Range(std::size_t{0}, stall_points().size())),
                         stall_case_name);

// Two requests of the move's commit, or of its rollback, lost: both on one
// node, or one on each of two; lost on their way (never carried out) or their
// answers lost (carried out). Each is sent again until its node confirms it,
// for at most the handle's time-out. Beside it, another handle's pushes may
// meet the losses first. With the move's read failing on a node, its
// transaction is rolled back rather than committed.
struct lost_state_change
{
    std::size_t nodes;
    // The node of each lost request.
    std::vector<std::size_t> at;
    node::fault kind;
    bool rollback;
    bool pushes_beside;
    // ALTER TABLE, else yvo_ts_set_ttl.
    bool statement;
};

std::vector<lost_state_change> lost_state_changes()
{
    std::vector<lost_state_change> cases;
    for (const std::size_t nodes : {std::size_t{1}, std::size_t{3}}) {
        const std::vector<std::vector<std::size_t>> placements =
            nodes == 1 ? std::vector<std::vector<std::size_t>>{{0, 0}}
                       : std::vector<std::vector<std::size_t>>{{1, 1}, {1, 2}};
        for (const auto & at : placements)
            for (const auto kind : {node::fault::lose_request, node::fault::drop})
                for (const bool rollback : {false, true})
                    for (const bool beside : {false, true})
                        cases.push_back({nodes, at, kind, rollback, beside, rollback != beside});
    }
    return cases;
}

std::string lost_case_name(const ::testing::TestParamInfo<lost_state_change> & info)
{
    const auto & lost = info.param;
    return fmt::format("{}_nodes_{}_{}_{}{}_by_{}", lost.nodes, lost.rollback ? "rollback" : "commit",
                       lost.kind == node::fault::drop ? "answers_lost" : "lost_on_their_way",
                       lost.at[0] == lost.at[1] ? fmt::format("on_node_{}", lost.at[0])
                                                : fmt::format("on_nodes_{}_and_{}", lost.at[0], lost.at[1]),
                       lost.pushes_beside ? "_beside_pushes" : "", lost.statement ? "alter_table" : "call");
}

void PrintTo(const lost_state_change & lost, std::ostream * out)
{
    *out << lost_case_name({lost, 0});
}

class ttl_move_lost_state_changes : public ::testing::TestWithParam<lost_state_change>
{
};

// A push of one row beside the change, and what it answered.
struct pushed_beside
{
    ttl_rows row;
    yvo_error_t code = yvo_e_ok;
    std::string said;
    std::chrono::nanoseconds took{0};
};

// The change ends within about its time-out and says what stands: the time
// to live set or not, and how many shards still hold rows under the one
// before; so does each push beside it, whose rows stand when it answered
// success and not when it was refused. Run again, the change finishes the
// move with every row once.
TEST_P(ttl_move_lost_state_changes, the_change_ends_within_its_time_out_and_says_what_stands)
{
    const auto & lost = GetParam();
    constexpr int timeout_ms = 2'000;
    ttl_pair pair{lost.nodes};
    auto & c = pair.c;
    const auto change = [&](yvo_handle_t handle, const char * table) {
        if (!lost.statement) return yvo_ts_set_ttl(handle, table, month_ms);
        return run_query(handle, fmt::format("ALTER TABLE {} SET TTL = {}s", table, month)).code;
    };
    // The same change and push, every node timely.
    create_ttl_table(c.handle, "timely", 0);
    ASSERT_EQ(push_ttl_rows(c.handle, "timely", pair.rows), yvo_e_ok);
    const auto timely_change = yvo::test::time_of([&] { EXPECT_EQ(change(c.handle, "timely"), yvo_e_ok); });
    open_handle other;
    ASSERT_EQ(yvo_connect(other, c.nodes.uri().c_str()), yvo_e_ok);
    // Each push reads the table's definition as it is then.
    ASSERT_EQ(yvo_option_set_table_cache_ttl(other, 0), yvo_e_ok);
    auto probe = ttl_rows::make(ttl_first_second + 30, 1, 1, 1);
    const auto timely_push =
        yvo::test::time_of([&] { EXPECT_EQ(push_ttl_rows(other, "timely", probe), yvo_e_ok); });
    for (yvo_handle_t handle : {static_cast<yvo_handle_t>(c.handle), static_cast<yvo_handle_t>(other)})
        ASSERT_EQ(yvo_option_set_timeout(handle, timeout_ms), yvo_e_ok);
    c.nodes.change_faults([&](node::fault_switches & f) {
        for (const std::size_t n : lost.at) {
            auto & reply = f.nodes.at(n).reply;
            // A rollback is the first state change the move's transaction
            // sends a node, its commit the second, past the precommit.
            reply = {lost.kind, reply.times + 1, std::chrono::milliseconds{0},
                     yvo::protocol::common::set_transaction_state::number, lost.rollback ? 0U : 1U};
        }
        if (lost.rollback)
            f.nodes.at(lost.at[0]).carried = {node::carried_fault::status, 1,
                                              yvo::client::map_error(yvo_e_internal_remote),
                                              yvo::protocol::ts::bulk_reader::number};
    });
    std::atomic<bool> done{false};
    std::vector<pushed_beside> pushes;
    std::thread pusher;
    if (lost.pushes_beside)
        pusher = std::thread{[&] {
            for (int k = 0; !done.load() || k < 4; ++k) {
                pushed_beside & one = pushes.emplace_back();
                one.row = ttl_rows::make(ttl_first_second + 60 + k * 613 % 43'200, 1, 1, 2 + k);
                one.took = yvo::test::time_of([&] { one.code = push_ttl_rows(other, "moved", one.row); });
                one.said = last_error(other).second;
            }
        }};
    yvo_error_t first = yvo_e_ok;
    const auto took = yvo::test::time_of([&] { first = change(c.handle, "moved"); });
    const auto said = last_error(c.handle).second;
    done = true;
    if (pusher.joinable()) pusher.join();
    // Alone, the change met every loss set.
    if (!lost.pushes_beside)
        c.nodes.change_faults([&](node::fault_switches & f) {
            for (const std::size_t n : lost.at) {
                EXPECT_EQ(f.nodes.at(n).reply.times, 0U) << "node " << n << " lost fewer requests";
                EXPECT_EQ(f.nodes.at(n).carried.times, 0U) << "the read of node " << n << " did not fail";
            }
        });
    pair.heal();
    const auto bound = [&](std::chrono::nanoseconds timely, const char * is) {
        return yvo::test::time_bound{.waits = std::chrono::milliseconds{timeout_ms},
                                     .waits_are = "the handle's time-out",
                                     .baselines = {{4, timely, is}},
                                     .margin = std::chrono::seconds{2}};
    };
    EXPECT_TRUE(yvo::test::within(took, bound(timely_change, "the same change, every node timely")))
        << std::hex << first << ": " << said;
    // What stands: the time to live, and the shards still under the one
    // before (their buckets named without a suffix).
    const std::uint64_t ttl = ttl_of(c.handle, "moved");
    const auto earlier = std::ranges::count_if(bucket_names(c.handle, "moved"), [](const std::string & name) {
        return name.find(".ttl.") == std::string::npos && !name.ends_with(".moving");
    });
    if (first == yvo_e_ok) {
        EXPECT_EQ(ttl, month_ms);
        EXPECT_EQ(earlier, 0);
    } else if (first == yvo_e_partial_failure) {
        EXPECT_EQ(ttl, month_ms) << said;
        std::smatch left;
        ASSERT_TRUE(std::regex_search(said, left,
                                      std::regex{"is set to 2592000 s, but ([0-9]+) of its 12 shards still "
                                                 "hold rows in buckets named by an earlier time to live"}))
            << said;
        // A commit a node has not confirmed may have moved its shards.
        if (said.find("has not confirmed") == std::string::npos)
            EXPECT_EQ(earlier, std::stoi(left[1].str())) << said;
        else
            EXPECT_LE(earlier, std::stoi(left[1].str())) << said;
    } else if (said.find("may have been set") == std::string::npos) {
        EXPECT_EQ(ttl, 0U) << std::hex << first << ": " << said;
        EXPECT_NE(said.find("The time to live of table 'moved' is not changed"), std::string::npos) << said;
    }
    // Each push beside it: a success stands, a refusal does not.
    std::size_t stood = 0;
    for (auto & one : pushes) {
        EXPECT_TRUE(yvo::test::within(one.took, bound(timely_push, "a push of a row, every node timely")))
            << std::hex << one.code << ": " << one.said;
        EXPECT_NE(one.code, yvo_e_partial_failure) << one.said;
        EXPECT_NE(one.code, yvo_e_transaction_partial_failure) << one.said;
        if (one.code != yvo_e_ok) continue;
        ASSERT_EQ(push_ttl_rows(c.handle, "model", one.row), yvo_e_ok) << last_error(c.handle).second;
        ++stood;
    }
    pair.expect_whole(24 + stood);
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 60'000), yvo_e_ok);
    ASSERT_EQ(change(c.handle, "moved"), yvo_e_ok) << last_error(c.handle).second;
    expect_buckets_as_model(c.handle, "moved", "model");
    pair.expect_whole(24 + stood);
}

INSTANTIATE_TEST_SUITE_P(, ttl_move_lost_state_changes, ::testing::ValuesIn(lost_state_changes()),
                         lost_case_name);

// ALTER TABLE ... SET TTL sends the change of the time to live in the
// statement's transaction, whose commit follows the move of the rows (each
// round committed by a transaction of its own). The node that holds the
// table ends once it removed an emptied bucket of the move: the commit
// never reaches it. Before, the statement answered a plain "Connection
// refused." (the handle running it again met the stopped node first) while
// the time to live stood and every row had moved.
TEST(ttl_statement_beside_a_stopped_node,
     a_commit_the_table_s_node_never_took_says_the_time_to_live_may_be_set)
{
    ttl_pair pair{3};
    auto & c = pair.c;
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
    const std::size_t node = c.owner_of("moved");
    c.nodes.change_faults([&](node::fault_switches & f) {
        f.nodes.at(node).reply = {node::fault::end, 1, std::chrono::milliseconds{0},
                                  yvo::protocol::ts::nuke_bucket::number};
    });
    const auto altered = run_query(c.handle, fmt::format("ALTER TABLE moved SET TTL = {}s", month));
    const auto said = last_error(c.handle).second;
    bool ended = false;
    c.nodes.change_faults([&](node::fault_switches & f) { ended = f.nodes.at(node).reply.times == 0; });
    ASSERT_TRUE(ended) << "the table's node removed no emptied bucket";
    pair.heal();
    EXPECT_EQ(altered.code, yvo_e_partial_failure) << said;
    EXPECT_NE(said.find("The time to live of table 'moved' may have been set to 2592000 s: its rows were "
                        "moved to the buckets it names, but the statement's commit was not confirmed"),
              std::string::npos)
        << said;
    EXPECT_EQ(ttl_of(c.handle, "moved"), month_ms);
    pair.expect_whole(24);
    ASSERT_EQ(yvo_ts_set_ttl(c.handle, "moved", month_ms), yvo_e_ok) << last_error(c.handle).second;
    expect_buckets_as_model(c.handle, "moved", "model");
    pair.expect_whole(24);
}

// How the transactions that changed the table's definition ended on the
// nodes: a rollback takes the change back, as a cluster node drops it.
std::vector<bool> definition_commits(connected_cluster & c, const std::string & table)
{
    std::vector<bool> committed;
    for (const auto & end : c.nodes.tables().definition_change_ends(table))
        committed.push_back(end.committed);
    return committed;
}

class ttl_statement_move_faults : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>>
{
};

// ALTER TABLE ... SET TTL sends the change of the time to live within the
// statement's transaction. A fault that stops the move of the rows partway
// (none of them meets the statement's commit) leaves the time to live set:
// the statement commits its transaction, so that what it answers (the time
// to live is set, some shards are left to move) holds on a cluster node
// too, which drops the change at a rollback. Before, the statement rolled
// its transaction back and answered all the same that the time to live was
// set.
TEST_P(ttl_statement_move_faults,
       the_time_to_live_set_is_committed_and_the_statement_run_again_moves_the_rest)
{
    const auto [nodes, which] = GetParam();
    const auto fault = move_faults().at(which);
    SCOPED_TRACE(fault.name);
    ttl_pair pair{nodes};
    auto & c = pair.c;
    const std::string statement = fmt::format("ALTER TABLE moved SET TTL = {}s", month);
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
    c.nodes.change_faults([&](node::fault_switches & f) {
        for (auto & one : f.nodes)
            fault.set(one);
    });
    const auto altered = run_query(c.handle, statement);
    const auto said = last_error(c.handle).second;
    pair.heal();
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 60'000), yvo_e_ok);
    expect_set_and_left_to_move(altered.code, said);
    EXPECT_EQ(definition_commits(c, "moved"), std::vector<bool>{true});
    EXPECT_EQ(ttl_of(c.handle, "moved"), month_ms);
    const auto shown = run_query(c.handle, "SHOW TABLE moved");
    ASSERT_EQ(shown.code, yvo_e_ok) << shown.message;
    const auto ttl_column = std::ranges::find(shown.names, "ttl");
    ASSERT_NE(ttl_column, shown.names.end());
    ASSERT_FALSE(shown.rows.empty());
    EXPECT_EQ(shown.rows.front().at(static_cast<std::size_t>(ttl_column - shown.names.begin())),
              std::to_string(month));
    pair.expect_whole(24);

    const auto again = run_query(c.handle, statement);
    ASSERT_EQ(again.code, yvo_e_ok) << again.message << last_error(c.handle).second;
    EXPECT_EQ(definition_commits(c, "moved"), (std::vector<bool>{true, true}));
    expect_buckets_as_model(c.handle, "moved", "model");
    pair.expect_whole(24);
}

std::vector<std::size_t> faults_sparing_the_commit()
{
    std::vector<std::size_t> sparing;
    for (std::size_t at = 0; at < move_faults().size(); ++at)
        if (!move_faults()[at].meets_commit) sparing.push_back(at);
    return sparing;
}

INSTANTIATE_TEST_SUITE_P(faults, ttl_statement_move_faults,
                         ::testing::Combine(::testing::Values(std::size_t{1}, std::size_t{3}),
                                            ::testing::ValuesIn(faults_sparing_the_commit())),
                         fault_case_name);

// Two tables in one statement, the move of each stopped partway: both
// changes stand with the statement's commit, and the answer names both.
TEST(ttl_statement_of_two_tables, both_left_to_move_are_committed_and_named)
{
    ttl_pair pair{3};
    auto & c = pair.c;
    create_ttl_table(c.handle, "other", 0);
    ASSERT_EQ(push_ttl_rows(c.handle, "other", pair.rows), yvo_e_ok) << last_error(c.handle).second;
    const std::string statement = fmt::format("ALTER TABLE moved, other SET TTL = {}s", month);
    c.nodes.change_faults([](node::fault_switches & f) {
        for (auto & one : f.nodes)
            one.reply = {node::fault::lose_request, 1'000, {}, yvo::protocol::ts::bulk_reader::number};
    });
    const auto altered = run_query(c.handle, statement);
    const auto said = last_error(c.handle).second;
    pair.heal();
    EXPECT_EQ(altered.code, yvo_e_partial_failure) << said;
    for (const char * table : {"moved", "other"}) {
        SCOPED_TRACE(table);
        EXPECT_NE(said.find(fmt::format("The time to live of table '{}' is set to 2592000 s, but", table)),
                  std::string::npos)
            << said;
        EXPECT_EQ(definition_commits(c, table), std::vector<bool>{true});
        EXPECT_EQ(ttl_of(c.handle, table), month_ms);
    }
    ASSERT_EQ(run_query(c.handle, statement).code, yvo_e_ok) << last_error(c.handle).second;
    for (const char * table : {"moved", "other"}) {
        SCOPED_TRACE(table);
        expect_buckets_as_model(c.handle, table, "model");
        expect_same_reads(c.handle, table, "model", 24);
    }
}

// The move of the rows stopped partway (every read of them refused), then a
// node did not confirm the statement's commit (its answers lost; the node
// applies it): the answer gives the commit's note and what the move left.
// Before, it gave the commit's note alone, and nothing said that rows still
// lay under the earlier time to live.
class ttl_statement_unconfirmed_commit : public ::testing::TestWithParam<std::size_t>
{
};

TEST_P(ttl_statement_unconfirmed_commit, names_the_shards_left_to_move_beside_the_commit_s_note)
{
    ttl_pair pair{GetParam()};
    auto & c = pair.c;
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
    c.nodes.change_faults([](node::fault_switches & f) {
        for (auto & one : f.nodes) {
            one.carried = {node::carried_fault::status, 1'000, yvo::client::map_error(yvo_e_internal_remote),
                           yvo::protocol::ts::bulk_reader::number};
            // Past the precommit.
            one.reply = {node::fault::drop, 1'000, std::chrono::milliseconds{0},
                         yvo::protocol::common::set_transaction_state::number, 1};
        }
    });
    const auto altered = run_query(c.handle, fmt::format("ALTER TABLE moved SET TTL = {}s", month));
    const auto said = last_error(c.handle).second;
    pair.heal();
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 60'000), yvo_e_ok);
    EXPECT_EQ(altered.code, yvo_e_transaction_partial_failure) << said;
    EXPECT_NE(said.find("has not confirmed it"), std::string::npos) << said;
    EXPECT_NE(
        said.find("The time to live of table 'moved' is 2592000 s once the statement's commit is "
                  "applied, but 12 of its 12 shards still hold rows in buckets named by an earlier time "
                  "to live ("),
        std::string::npos)
        << said;
    EXPECT_NE(said.find("so does ALTER TABLE moved SET TTL = 2592000s alone."), std::string::npos) << said;
    EXPECT_EQ(ttl_of(c.handle, "moved"), month_ms);
    pair.expect_whole(24);
    ASSERT_EQ(yvo_ts_set_ttl(c.handle, "moved", month_ms), yvo_e_ok) << last_error(c.handle).second;
    expect_buckets_as_model(c.handle, "moved", "model");
    pair.expect_whole(24);
}

INSTANTIATE_TEST_SUITE_P(nodes, ttl_statement_unconfirmed_commit,
                         ::testing::Values(std::size_t{1}, std::size_t{3}));

// Of two tables in one statement, the first's rows all moved, then the
// node refused the second's change: the statement is rolled back, the
// first table's time to live with it, and the answer says where its rows
// were left. Before, it named the second table's failure alone. A write
// that meets the rows then puts them back under the time to live the table
// kept.
class ttl_statement_rolled_back_after_a_move : public ::testing::TestWithParam<std::size_t>
{
};

TEST_P(ttl_statement_rolled_back_after_a_move, says_where_the_rows_were_left_and_a_write_puts_them_back)
{
    ttl_pair pair{GetParam()};
    auto & c = pair.c;
    create_ttl_table(c.handle, "other", 0);
    ASSERT_EQ(push_ttl_rows(c.handle, "other", pair.rows), yvo_e_ok) << last_error(c.handle).second;
    const std::vector<std::string> unmoved = bucket_names(c.handle, "moved");
    // "moved" goes first (the tables in name order); its change passes.
    const std::size_t node = c.owner_of("other");
    const std::uint32_t skip = c.owner_of("moved") == node ? 1 : 0;
    c.nodes.change_faults([&](node::fault_switches & f) {
        f.nodes.at(node).carried = {node::carried_fault::status, 1'000,
                                    yvo::client::map_error(yvo_e_internal_remote),
                                    yvo::protocol::ts::alter_root::number, skip};
    });
    const auto altered = run_query(c.handle, fmt::format("ALTER TABLE moved, other SET TTL = {}s", month));
    const auto said = last_error(c.handle).second;
    pair.heal();
    EXPECT_EQ(altered.code, yvo_e_internal_remote) << said;
    EXPECT_NE(
        said.find("The time to live of table 'moved' is not changed: the statement was rolled back "
                  "after 12 of its 12 shards were moved to the buckets 2592000 s names. Every row reads "
                  "as before; a write that meets them moves them back first."),
        std::string::npos)
        << said;
    EXPECT_NE(said.find("Could not set the time to live of table 'other'."), std::string::npos) << said;
    EXPECT_EQ(said.find("table 'other' is not changed"), std::string::npos) << said;
    for (const char * table : {"moved", "other"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(ttl_of(c.handle, table), 0u);
        expect_same_reads(c.handle, table, "model", 24);
    }
    EXPECT_NE(bucket_names(c.handle, "moved"), unmoved);

    for (const char * table : {"moved", "other"})
        EXPECT_EQ(push_ttl_rows(c.handle, table, pair.rows, yvo_exp_batch_push_transactional,
                                yvo_exp_batch_deduplication_mode_drop),
                  yvo_e_ok)
            << last_error(c.handle).second;
    EXPECT_EQ(bucket_names(c.handle, "moved"), unmoved);
    expect_buckets_as_model(c.handle, "moved", "other");
    expect_same_reads(c.handle, "moved", "model", 24);
}

INSTANTIATE_TEST_SUITE_P(nodes, ttl_statement_rolled_back_after_a_move,
                         ::testing::Values(std::size_t{1}, std::size_t{3}));

// ALTER TABLE ... SET TTL whose node applies the change and answers it past
// the handle's time-out, twice: the time to live may have been set, and its
// rows are not moved. Meanwhile another client, which reads the table's time
// to live as the node gives it, inserts a row at the time of one the table
// held. The statement commits what it may have set (its answer says so), so
// that the table keeps the time to live its unfinished move moves to: a
// change back then keeps the rows of that time in push order. Before, the
// statement rolled the change back, and the change back moved the other
// client's row, as one of an earlier time to live, before the row pushed
// first (a clients road found it).
class ttl_statement_answered_late : public ::testing::TestWithParam<std::size_t>
{
};

TEST_P(ttl_statement_answered_late, commits_what_it_may_have_set_so_a_change_back_keeps_push_order)
{
    connected_cluster c{GetParam()};
    const auto made = run_query(c.handle, "CREATE TABLE t ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h");
    ASSERT_EQ(made.code, yvo_e_ok) << made.message;
    const std::string insert = "INSERT INTO t ($timestamp, v) VALUES (2024-06-01T10:00:00, {})";
    ASSERT_EQ(run_query(c.handle, fmt::format(fmt::runtime(insert), 1)).code, yvo_e_ok);
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
    const std::size_t node = c.owner_of("t");
    c.nodes.change_faults([&](node::fault_switches & f) {
        f.nodes.at(node).reply = {node::fault::delay, 2, std::chrono::milliseconds{1'500},
                                  yvo::protocol::ts::alter_root::number};
    });
    query_table altered;
    std::string said;
    std::thread alter{[&] {
        altered = run_query(c.handle, "ALTER TABLE t SET TTL = 7d");
        said = last_error(c.handle).second;
    }};
    const auto held_ttl = [&] {
        const auto table = c.nodes.tables().find("t");
        return table ? table->ttl : 0;
    };
    // A hang bound: the node applies it at once.
    for (int k = 0; k < 30'000 && held_ttl() != 7 * 86'400; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    const bool applied = held_ttl() == 7 * 86'400;
    open_handle other;
    ASSERT_EQ(yvo_connect(other, c.nodes.uri().c_str()), yvo_e_ok);
    const auto inserted = run_query(other, fmt::format(fmt::runtime(insert), 2));
    alter.join();
    c.heal();
    ASSERT_EQ(inserted.code, yvo_e_ok) << inserted.message;
    ASSERT_TRUE(applied) << "the node never applied the change";
    EXPECT_EQ(altered.code, yvo_e_partial_failure) << said;
    EXPECT_NE(said.find("the time to live may have been set"), std::string::npos) << said;
    EXPECT_EQ(definition_commits(c, "t"), std::vector<bool>{true});
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 60'000), yvo_e_ok);
    ASSERT_EQ(yvo_ts_set_ttl(c.handle, "t", 0), yvo_e_ok) << last_error(c.handle).second;
    const auto read = run_query(c.handle, "SELECT v FROM t");
    ASSERT_EQ(read.code, yvo_e_ok) << read.message;
    EXPECT_EQ(read.rows, (std::vector<std::vector<std::string>>{{"1"}, {"2"}}));
}

INSTANTIATE_TEST_SUITE_P(nodes, ttl_statement_answered_late,
                         ::testing::Values(std::size_t{1}, std::size_t{3}));

// Another transaction holds changes of a bucket beyond the handle's
// time-out (its rollback never reached the node): the change meets the
// holds, sets the time to live and leaves its move stopped. The next
// change, to another time to live, through the call and the statement
// alike, takes that move over and meets the same holds: it answers that
// the time to live is not changed, as another client's lock, once the move
// waited for them. Before, it answered yvo_e_conflict, which the call's
// frame ran again for the whole transaction wait (360 s unless set), each
// time refused the same way.
TEST_F(ttl_move_beside_a_lasting_hold, the_change_that_takes_the_stopped_move_over_is_not_run_again)
{
    auto & c = pair.c;
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
    ASSERT_EQ(yvo_option_set_transaction_max_wait(c.handle, 5'000), yvo_e_ok);
    const yvo_error_t first = yvo_ts_set_ttl(c.handle, "moved", month_ms);
    expect_set_and_left_to_move(first, last_error(c.handle).second);

    const std::vector<std::function<std::pair<yvo_error_t, std::string>()>> changes{
        [&] {
            const yvo_error_t code = yvo_ts_set_ttl(c.handle, "moved", 86'400'000);
            return std::pair{code, last_error(c.handle).second};
        },
        [&] {
            const auto altered = run_query(c.handle, "ALTER TABLE moved SET TTL = 86400s");
            return std::pair{altered.code, altered.message};
        },
    };
    for (const auto & change : changes) {
        const auto [code, said] = change();
        EXPECT_EQ(code, yvo_e_resource_locked) << said;
        EXPECT_NE(said.find("An earlier change of the time to live of table 'moved' left"), std::string::npos)
            << said;
        EXPECT_NE(said.find("another transaction holds changes of an earlier bucket"), std::string::npos)
            << said;
        EXPECT_NE(said.find("the time to live is not changed"), std::string::npos) << said;
        EXPECT_EQ(ttl_of(c.handle, "moved"), month_ms);
    }
    pair.expect_whole(24);
}

} // namespace YVO_FILE_ID
