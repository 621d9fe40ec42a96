// What a change of a table's time to live leaves once it answered: a push
// that starts after it is taken as any push.

#include "connected_cluster.hpp"
#include "logged_warnings.hpp"
#include "query_table.hpp"
#include "read_rows.hpp"
#include "ttl_tables.hpp"

#include "errors/map_error.hpp"
#include "node/test_node.hpp"
#include "records/entries/bucket_names.hpp"
#include "serialization/protocol/blob_messages.hpp"
#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/common/search_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/alter_table.hpp"
#include "serialization/protocol/ts/batch_push.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
using steady = std::chrono::steady_clock;

constexpr std::int64_t first_second = 1'717'200'000; // 2024-06-01T00:00:00Z
constexpr std::int64_t day_s = 86'400;

struct push_answer
{
    steady::time_point started;
    steady::time_point ended;
    yvo_error_t code = yvo_e_ok;
    std::string message;
    // The v of its rows, each of a time of its own.
    std::vector<std::int64_t> values;
    bool transactional = false;
};

// A deduplicating push of `count` rows of writer `writer` from its row
// `next`, over the day's hourly shards.
push_answer push_deduplicated(yvo_handle_t handle, yvo_exp_batch_push_mode_t mode, std::int64_t writer,
                              std::int64_t & next, std::size_t count)
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> values;
    for (std::size_t r = 0; r < count; ++r, ++next) {
        times.push_back({first_second + (next * 37) % day_s, writer * 1000 + next / day_s});
        values.push_back(writer * 1'000'000 + next);
    }
    const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, values.data()}};
    const char * compared[] = {"$timestamp"};
    yvo_exp_batch_push_table_t table{};
    table.name = "tt";
    table.data = {count, 1, times.data(), columns};
    table.deduplication_mode = yvo_exp_batch_deduplication_mode_drop;
    table.where_duplicate = compared;
    table.where_duplicate_count = 1;
    const yvo_exp_batch_options_t options{mode, 0};
    push_answer out;
    out.started = steady::now();
    out.code = yvo_exp_batch_push_with_options(handle, &options, &table, nullptr, 1);
    out.ended = steady::now();
    if (out.code != yvo_e_ok) out.message = last_error(handle).second;
    out.values = std::move(values);
    out.transactional = mode == yvo_exp_batch_push_transactional;
    return out;
}

// The table holds the rows of every push that answered success, once each,
// none of a transactional push refused, and of the others at most once.
void expect_rows_of_answers(yvo_handle_t handle, const std::vector<push_answer> & answers)
{
    std::set<std::int64_t> must;
    std::set<std::int64_t> may;
    for (const auto & answer : answers)
        if (answer.code == yvo_e_ok)
            must.insert(answer.values.begin(), answer.values.end());
        else if (!answer.transactional)
            may.insert(answer.values.begin(), answer.values.end());
    auto held = int64_column_values(handle, "tt", "v", 60'000, 60'000);
    std::ranges::sort(held);
    const auto twice = std::ranges::adjacent_find(held);
    EXPECT_EQ(twice, held.end()) << "v " << *twice << " is held twice";
    std::size_t missing = 0;
    std::size_t unclaimed = 0;
    for (const auto v : must)
        missing += std::ranges::binary_search(held, v) ? 0 : 1;
    for (const auto v : held)
        unclaimed += must.contains(v) || may.contains(v) ? 0 : 1;
    EXPECT_EQ(missing, 0U) << "of " << must.size() << " rows pushed by answers of success";
    EXPECT_EQ(unclaimed, 0U) << "rows held that no answer leaves";
}

class ttl_change_ended : public ::testing::TestWithParam<std::size_t>
{
};

// Eight clients push deduplicating batches, fast and transactional, before,
// during and after another client's change of the time to live: once the
// change answered, a push that starts is refused for nothing it left.
TEST_P(ttl_change_ended, pushes_that_start_after_it_answered_are_taken_as_any)
{
    connected_cluster c{GetParam()};
    const auto made =
        run_query(c.handle, "CREATE TABLE tt ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h TTL = 1d");
    ASSERT_EQ(made.code, yvo_e_ok) << made.message;
    constexpr std::size_t writers = 8;
    std::vector<std::unique_ptr<open_handle>> handles;
    for (std::size_t w = 0; w < writers; ++w) {
        handles.push_back(std::make_unique<open_handle>());
        ASSERT_EQ(yvo_connect(*handles.back(), c.nodes.uri().c_str()), yvo_e_ok);
    }
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<push_answer> answers;
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            std::int64_t next = 0;
            const auto mode = w % 2 == 0 ? yvo_exp_batch_push_fast : yvo_exp_batch_push_transactional;
            while (!stop.load()) {
                auto answer = push_deduplicated(*handles[w], mode, static_cast<std::int64_t>(w), next, 40);
                const std::lock_guard lock{mutex};
                answers.push_back(std::move(answer));
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds{300});
    const auto set = yvo_ts_set_ttl(c.handle, "tt", 7 * day_s * 1000);
    const auto changed = steady::now();
    EXPECT_EQ(set, yvo_e_ok) << last_error(c.handle).second;
    std::this_thread::sleep_for(std::chrono::seconds{3});
    stop = true;
    for (auto & thread : threads)
        thread.join();
    std::size_t after = 0;
    std::size_t refused = 0;
    std::string first;
    for (const auto & answer : answers) {
        if (answer.started < changed) continue;
        ++after;
        if (answer.code == yvo_e_ok) continue;
        if (refused++ == 0) first = fmt::format("{:#x}: {}", answer.code, answer.message);
    }
    EXPECT_GT(after, 0U);
    EXPECT_EQ(refused, 0U) << "of " << after << " pushes after the change; the first: " << first;
    open_handle fresh;
    ASSERT_EQ(yvo_connect(fresh, c.nodes.uri().c_str()), yvo_e_ok);
    expect_rows_of_answers(fresh, answers);
}

INSTANTIATE_TEST_SUITE_P(nodes, ttl_change_ended, ::testing::Values(std::size_t{1}, std::size_t{3}));

// `tt` of a day's hourly shards, 24 rows, on `nodes` nodes.
void make_table_of_a_day(connected_cluster & c)
{
    const auto made =
        run_query(c.handle, "CREATE TABLE tt ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h TTL = 1d");
    ASSERT_EQ(made.code, yvo_e_ok) << made.message;
    std::int64_t next = 0;
    const auto pushed = push_deduplicated(c.handle, yvo_exp_batch_push_transactional, 0, next, 24);
    ASSERT_EQ(pushed.code, yvo_e_ok) << pushed.message;
}

// Every bulk read of `tt` on a fresh handle: its code and last error.
std::pair<yvo_error_t, std::string> fresh_bulk_read(const connected_cluster & c)
{
    open_handle fresh;
    EXPECT_EQ(yvo_connect(fresh, c.nodes.uri().c_str()), yvo_e_ok);
    const yvo_bulk_reader_table_t read{"tt", nullptr, 0};
    yvo_bulk_reader_t reader = nullptr;
    yvo_error_t code = yvo_bulk_reader_fetch(fresh, nullptr, 0, &read, 1, &reader);
    while (code == yvo_e_ok) {
        yvo_exp_batch_push_table_data_t * data = nullptr;
        code = yvo_bulk_reader_get_data(reader, &data, 0);
        if (code == yvo_e_ok) yvo_release(fresh, data);
    }
    if (reader != nullptr) yvo_release(fresh, reader);
    if (code == yvo_e_iterator_end) return {yvo_e_ok, {}};
    return {code, last_error(fresh).second};
}

class ttl_change_marker_removal : public ::testing::TestWithParam<std::size_t>
{
};

// The node that holds the move's marker freezes on its removal for 1.5 s,
// past the changing handle's time-out, then carries out what it held. A
// change that answers 0 leaves the table usable at once: another client's
// deduplicating write and a fresh handle's bulk read go through. One that
// may leave its marker says what is left, and run again (once the node is
// back) finishes. Before, the change answered 0 and the marker held the
// others' writes and reads until its lease of 30 s ran out.
TEST_P(ttl_change_marker_removal, a_change_that_answers_success_leaves_no_marker_that_holds_others)
{
    connected_cluster c{GetParam()};
    make_table_of_a_day(c);
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
    const std::string marker = yvo::compute_ts_move_marker_alias(yvo::slice{"tt"}).name;
    const std::size_t node = c.owner_of(marker);
    const auto removal = yvo::protocol::common::remove_if::number;
    const std::size_t before = c.arrived(removal);
    c.nodes.change_faults([&](yvo::test_node::fault_switches & f) {
        f.nodes.at(node).reply = {yvo::test_node::fault::freeze, 1, std::chrono::milliseconds{0}, removal};
    });
    std::thread resume{[&] {
        if (c.wait_for(removal, before)) std::this_thread::sleep_for(std::chrono::milliseconds{1'500});
        c.heal();
    }};
    const yvo_error_t changed = yvo_ts_set_ttl(c.handle, "tt", 7 * day_s * 1000);
    const std::string said = last_error(c.handle).second;
    resume.join();
    open_handle other;
    ASSERT_EQ(yvo_connect(other, c.nodes.uri().c_str()), yvo_e_ok);
    ASSERT_EQ(yvo_option_set_timeout(other, 1'000), yvo_e_ok);
    std::int64_t next = 0;
    if (changed == yvo_e_ok) {
        const auto again = push_deduplicated(other, yvo_exp_batch_push_transactional, 0, next, 24);
        EXPECT_EQ(again.code, yvo_e_ok) << std::hex << again.code << ": " << again.message;
        const auto read = fresh_bulk_read(c);
        EXPECT_EQ(read.first, yvo_e_ok) << std::hex << read.first << ": " << read.second;
    } else {
        // What is left is said: the marker, or rows under the earlier time
        // to live.
        EXPECT_EQ(changed, yvo_e_partial_failure) << said;
        EXPECT_NE(said.find("The time to live of table 'tt' is set to 604800 s"), std::string::npos) << said;
        EXPECT_NE(said.find("un the statement again"), std::string::npos) << said;
        ASSERT_EQ(yvo_option_set_timeout(c.handle, 60'000), yvo_e_ok);
        ASSERT_EQ(yvo_ts_set_ttl(c.handle, "tt", 7 * day_s * 1000), yvo_e_ok) << last_error(c.handle).second;
    }
    EXPECT_EQ(int64_column_values(c.handle, "tt", "v", 60'000, 60'000).size(), 24U);
}

INSTANTIATE_TEST_SUITE_P(nodes, ttl_change_marker_removal, ::testing::Values(std::size_t{1}, std::size_t{3}));

// The requests of a change of the time to live that a node may stop at:
// the marker's making, the generation's raise, the time to live's change,
// the listing of the buckets, the reads, writes and commit of the rows, the
// removal of an emptied bucket, and the marker's own removal.
struct stopping_request
{
    const char * what;
    std::uint16_t message;
};

const std::vector<stopping_request> & requests_of_a_change()
{
    static const std::vector<stopping_request> requests = {
        {"the marker's making", yvo::protocol::blob::put::number},
        {"the generation's raise", yvo::protocol::blob::update::number},
        {"the time to live's change", yvo::protocol::ts::alter_root::number},
        {"the listing of the buckets", yvo::protocol::common::get_by_affix::number},
        {"a read of the rows", yvo::protocol::ts::bulk_reader::number},
        {"a write of the rows", yvo::protocol::ts::batch_push::number},
        {"a commit of the rows", yvo::protocol::common::set_transaction_state::number},
        {"the removal of an emptied bucket", yvo::protocol::ts::nuke_bucket::number},
        {"the marker's removal", yvo::protocol::common::remove_if::number},
    };
    return requests;
}

class ttl_change_stopped_node : public ::testing::TestWithParam<std::size_t>
{
};

// A node that stops once it applied a request of the change (the process
// ends before it answers), and starts again, with what it stored, once the
// change answered: on the node that holds the move's marker, and on
// another. A change that answers 0 leaves the table usable at once:
// another client's deduplicating push and a fresh handle's bulk read go
// through, and no marker stands. One that fails says what is left, and run
// again finishes, leaving no marker. Before, a change whose marker's node
// stopped answered 0, and that node came back holding the marker, which
// held the others' writes and reads until its lease of 30 s ran out.
TEST_P(ttl_change_stopped_node, a_change_that_answers_success_leaves_no_marker)
{
    const std::size_t nodes = GetParam();
    const std::string marker = yvo::compute_ts_move_marker_alias(yvo::slice{"tt"}).name;
    for (const auto & request : requests_of_a_change())
        for (const bool on_marker_owner : {true, false}) {
            if (!on_marker_owner && nodes == 1) continue;
            connected_cluster c{nodes};
            make_table_of_a_day(c);
            ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
            const std::size_t owner = c.owner_of(marker);
            const std::size_t node = on_marker_owner ? owner : (owner + 1) % nodes;
            SCOPED_TRACE(fmt::format("node {} of {} ({}the marker's) stops at {}", node, nodes,
                                     on_marker_owner ? "" : "not ", request.what));
            c.nodes.change_faults([&](yvo::test_node::fault_switches & f) {
                f.nodes.at(node).reply = {yvo::test_node::fault::end, 1, std::chrono::milliseconds{0},
                                          request.message};
            });
            const yvo_error_t changed = yvo_ts_set_ttl(c.handle, "tt", 7 * day_s * 1000);
            const std::string said = last_error(c.handle).second;
            c.heal();
            if (changed == yvo_e_ok) {
                EXPECT_EQ(std::ranges::count(bucket_names(c.handle, "tt"), marker), 0)
                    << "the marker stands after an answer of 0";
                open_handle other;
                c.connect_another(other, 1'000);
                std::int64_t next = 0;
                const auto again = push_deduplicated(other, yvo_exp_batch_push_transactional, 0, next, 24);
                EXPECT_EQ(again.code, yvo_e_ok) << std::hex << again.code << ": " << again.message;
                const auto read = fresh_bulk_read(c);
                EXPECT_EQ(read.first, yvo_e_ok) << std::hex << read.first << ": " << read.second;
            } else {
                // What is left is said: whether the time to live is set,
                // and to run the change again.
                EXPECT_TRUE(said.find("is not changed") != std::string::npos ||
                            said.find("may have been set") != std::string::npos ||
                            said.find("is set to 604800 s") != std::string::npos)
                    << std::hex << changed << ": " << said;
                ASSERT_EQ(yvo_option_set_timeout(c.handle, 60'000), yvo_e_ok);
                EXPECT_EQ(yvo_ts_set_ttl(c.handle, "tt", 7 * day_s * 1000), yvo_e_ok)
                    << last_error(c.handle).second;
                EXPECT_EQ(std::ranges::count(bucket_names(c.handle, "tt"), marker), 0)
                    << "the marker stands after the change run again answered 0";
            }
            EXPECT_EQ(int64_column_values(c.handle, "tt", "v", 60'000, 60'000).size(), 24U);
        }
}

INSTANTIATE_TEST_SUITE_P(nodes, ttl_change_stopped_node, ::testing::Values(std::size_t{1}, std::size_t{3}));

// The write that raises the move's generation, before any row moves, loses
// its answer at each sending: nothing the caller asked for was made, and
// the answer says so, without the fate of that inner entry.
TEST(ttl_change_generation_unanswered, says_the_time_to_live_is_not_changed)
{
    connected_cluster c{3};
    make_table_of_a_day(c);
    ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
    const std::size_t node = c.owner_of(yvo::compute_ts_move_generation_alias(yvo::slice{"tt"}).name);
    c.nodes.change_faults([&](yvo::test_node::fault_switches & f) {
        f.nodes.at(node).reply = {yvo::test_node::fault::drop, 1'000, std::chrono::milliseconds{0},
                                  yvo::protocol::blob::update::number};
    });
    const yvo_error_t changed = yvo_ts_set_ttl(c.handle, "tt", 7 * day_s * 1000);
    const std::string said = last_error(c.handle).second;
    c.heal();
    EXPECT_NE(changed & 0x0F000000u, 0u) << said;
    EXPECT_NE(changed, yvo_e_partial_failure) << said;
    EXPECT_NE(said.find("The time to live of table 'tt' is not changed."), std::string::npos) << said;
    EXPECT_NE(said.find("nothing was moved"), std::string::npos) << said;
    EXPECT_EQ(said.find("may have been"), std::string::npos) << said;
    EXPECT_EQ(said.find("..ts.tt"), std::string::npos) << said;
    yvo_ts_metadata_t * metadata = nullptr;
    ASSERT_EQ(yvo_ts_get_metadata(c.handle, "tt", &metadata), yvo_e_ok);
    EXPECT_EQ(metadata->ttl, std::uint64_t{day_s * 1000});
    yvo_release(c.handle, metadata);
    EXPECT_EQ(yvo_ts_set_ttl(c.handle, "tt", 7 * day_s * 1000), yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(int64_column_values(c.handle, "tt", "v", 60'000, 60'000).size(), 24U);
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

// The call after an asynchronous client push that answers for it: a push
// of no table, which only waits, a call that is no push (a SELECT), or the
// handle's closing, which has no caller to answer and logs the failure.
enum class next_call : std::uint8_t
{
    push_of_no_table,
    select,
    close,
};

std::string next_call_name(const ::testing::TestParamInfo<next_call> & info)
{
    switch (info.param) {
    case next_call::push_of_no_table:
        return "push_of_no_table";
    case next_call::select:
        return "select";
    case next_call::close:
        return "close";
    }
    return "unknown";
}

class ttl_change_stopped_beside_an_asynchronous_push : public ::testing::TestWithParam<next_call>
{
};

// Another client's change of the time to live whose move a fault stopped
// (every read of the rows refused), then an asynchronous client push of 5
// rows over 3 shards by a handle whose copy of the table is older: the push
// answers 0 as it hands the rows to the handle's threads, and the handle's
// next call answers for them, whatever it is (the closing of the handle
// logs it). Every row stands, or that call fails saying which shards' rows
// are not written, and exactly those are missing: no row is lost behind two
// answers of success.
TEST_P(ttl_change_stopped_beside_an_asynchronous_push, the_next_call_reports_what_was_not_written)
{
    connected_cluster c{3};
    make_table_of_a_day(c);
    auto pusher = std::make_unique<open_handle>();
    ASSERT_EQ(yvo_connect(*pusher, c.nodes.uri().c_str()), yvo_e_ok);
    // The pusher's copy of the table holds a day's time to live.
    std::int64_t next = 100;
    ASSERT_EQ(push_deduplicated(*pusher, yvo_exp_batch_push_fast, 1, next, 1).code, yvo_e_ok);
    c.nodes.change_faults([](yvo::test_node::fault_switches & f) {
        for (auto & one : f.nodes)
            one.carried = {yvo::test_node::carried_fault::status, 1'000,
                           yvo::client::map_error(yvo_e_internal_remote),
                           yvo::protocol::ts::bulk_reader::number};
    });
    EXPECT_EQ(yvo_ts_set_ttl(c.handle, "tt", 7 * day_s * 1000), yvo_e_partial_failure)
        << last_error(c.handle).second;
    c.heal();
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> values;
    for (std::int64_t r = 0; r < 5; ++r) {
        times.push_back({first_second + (r % 3) * 3'600 + 60 * r, 7});
        values.push_back(900 + r);
    }
    const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, values.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = "tt";
    table.data = {5, 1, times.data(), columns};
    const yvo_exp_batch_options_t options{yvo_exp_batch_push_fast,
                                          yvo_exp_batch_push_flag_asynchronous_client_push};
    logged_warnings logged{yvo_log_error};
    ASSERT_EQ(yvo_exp_batch_push_with_options(*pusher, &options, &table, nullptr, 1), yvo_e_ok)
        << last_error(*pusher).second;
    yvo_error_t reported = yvo_e_ok;
    std::string said;
    switch (GetParam()) {
    case next_call::push_of_no_table: {
        const yvo_exp_batch_options_t settle{yvo_exp_batch_push_fast, 0};
        reported = yvo_exp_batch_push_with_options(*pusher, &settle, nullptr, nullptr, 0);
        said = last_error(*pusher).second;
        break;
    }
    case next_call::select: {
        const auto read = run_query(*pusher, "SELECT v FROM tt");
        reported = read.code;
        said = read.message;
        break;
    }
    case next_call::close:
        pusher.reset();
        for (const auto & line : logged.take())
            said += line + "\n";
        if (said.find("An asynchronous client push of this handle failed") != std::string::npos)
            reported = yvo_e_partial_failure;
        break;
    }
    const auto held = int64_column_values(c.handle, "tt", "v", 60'000, 60'000);
    const auto stored = std::ranges::count_if(held, [](std::int64_t v) { return v >= 900 && v < 905; });
    if (reported == yvo_e_ok) {
        EXPECT_EQ(stored, 5) << "rows of the push stored after two answers of success: " << said;
    } else {
        EXPECT_NE(said.find("An asynchronous client push of this handle failed after its call had returned"),
                  std::string::npos)
            << said;
        EXPECT_NE(
            said.find("a change of the time to live of table 'tt' by another client ran while it was sent"),
            std::string::npos)
            << said;
        EXPECT_NE(said.find("Pushing the rows of those shards again is safe"), std::string::npos) << said;
        EXPECT_LT(stored, 5) << said;
    }
}

INSTANTIATE_TEST_SUITE_P(calls, ttl_change_stopped_beside_an_asynchronous_push,
                         ::testing::Values(next_call::push_of_no_table, next_call::select, next_call::close),
                         next_call_name);

} // namespace YVO_FILE_ID
