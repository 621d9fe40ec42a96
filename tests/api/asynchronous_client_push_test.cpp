// A push with yvo_exp_batch_push_flag_asynchronous_client_push returns
// before its nodes answer: the handle's later calls run after they have, and
// the first of them reports what failed.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"

#include "api/live_handle.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/tables/delete_where_message.hpp"
#include "node/test_node.hpp"
#include "serialization/protocol/ts/batch_push.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace node = yvo::test_node;

constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01

// `count` rows of table "t", `n` = 0, 1, ..., one a minute from 2024-01-01.
struct minute_rows
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> values;
    yvo_exp_batch_push_column_t column{"n", yvo_ts_column_int64, nullptr};

    explicit minute_rows(std::int64_t count)
    {
        for (std::int64_t r = 0; r < count; ++r) {
            times.push_back({first_second + 60 * r, 0});
            values.push_back(r);
        }
        column.data = values.data();
    }

    yvo_error_t push(yvo_handle_t handle,
                     std::uint64_t flags = yvo_exp_batch_push_flag_asynchronous_client_push,
                     yvo_exp_batch_deduplication_mode_t dedup = yvo_exp_batch_deduplication_mode_disabled)
    {
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {times.size(), 1, times.data(), &column};
        table.deduplication_mode = dedup;
        const yvo_exp_batch_options_t options{yvo_exp_batch_push_fast, flags};
        return yvo_exp_batch_push_with_options(handle, &options, &table, nullptr, 1);
    }
};

yvo::client::async_push_ledger & pushes_of(yvo_handle_t handle)
{
    return yvo::api::live_client(handle)->async_pushes();
}

std::int64_t stored_count(yvo_handle_t handle)
{
    const auto out = run_query(handle, "SELECT count(n) FROM t");
    EXPECT_EQ(out.code, yvo_e_ok) << last_error(handle).second;
    if (out.rows.size() != 1 || out.rows[0].empty()) return -1;
    return std::stoll(out.rows[0][0]);
}

// Every node answers the batch pushes late, by `delay`, once it stored them.
void answer_pushes_late(connected_cluster & c, std::chrono::milliseconds delay)
{
    c.nodes.change_faults([&](node::fault_switches & f) {
        for (auto & one : f.nodes)
            one.reply = {node::fault::delay, 1'000'000, delay, yvo::protocol::ts::batch_push::number};
    });
}

// Every node refuses the next batch push it receives with `error`.
void refuse_next_push(connected_cluster & c, yvo_error_t error)
{
    c.nodes.change_faults([&](node::fault_switches & f) {
        for (auto & one : f.nodes) {
            one.refused_push_at = 1;
            one.refused_push_error = error;
        }
    });
}

TEST(asynchronous_client_push, the_next_statement_sees_every_row_and_a_delete_leaves_none)
{
    daily_int64_table fixture;
    auto & c = fixture.c;
    // Shards of one day: 3 000 rows a minute apart fill three.
    minute_rows rows{3000};
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(rows.push(c.handle), yvo_e_ok) << last_error(c.handle).second;
        EXPECT_EQ(stored_count(c.handle), 3000) << round;
        ASSERT_EQ(run_query(c.handle, "DELETE FROM t").code, yvo_e_ok) << last_error(c.handle).second;
        EXPECT_EQ(stored_count(c.handle), 0) << round;
    }
}

// The push's call returns before the late answer; the call after it only
// once the nodes have answered, whatever it does (here a push of no table,
// the documented way to wait, and a statement).
TEST(asynchronous_client_push, a_later_call_returns_only_after_the_nodes_answered)
{
    constexpr std::chrono::milliseconds late{400};
    const struct
    {
        const char * what;
        yvo_error_t (*call)(yvo_handle_t);
    } later_calls[] = {
        {"a push of no table",
         [](yvo_handle_t h) {
             const yvo_exp_batch_options_t plain{yvo_exp_batch_push_fast, 0};
             return yvo_exp_batch_push_with_options(h, &plain, nullptr, nullptr, 0);
         }},
        {"a statement", [](yvo_handle_t h) { return run_query(h, "SELECT count(n) FROM t").code; }},
        {"an option getter",
         [](yvo_handle_t h) {
             int timeout = 0;
             return yvo_option_get_timeout(h, &timeout);
         }},
    };
    for (const auto & later : later_calls) {
        daily_int64_table fixture;
        auto & c = fixture.c;
        answer_pushes_late(c, late);
        minute_rows rows{100};
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(rows.push(c.handle), yvo_e_ok) << later.what << ": " << last_error(c.handle).second;
        EXPECT_EQ(later.call(c.handle), yvo_e_ok) << later.what << ": " << last_error(c.handle).second;
        // No node answers before `late` from the moment it got the push.
        EXPECT_GE(std::chrono::steady_clock::now() - start, late) << later.what;
    }
}

// Two pushes of the flag go out together: the second does not wait for the
// first, which its nodes hold unanswered; a statement then waits for both.
TEST(asynchronous_client_push, pushes_of_the_flag_go_out_beside_one_another)
{
    daily_int64_table fixture;
    auto & c = fixture.c;
    minute_rows first{100};
    minute_rows second{50};
    for (auto & t : second.times)
        t.tv_sec += 86'400 * 10;
    // Each node holds the first push it gets, and every request after it.
    c.nodes.change_faults([](node::fault_switches & f) {
        for (auto & one : f.nodes)
            one.reply = {node::fault::freeze, 1, {}, yvo::protocol::ts::batch_push::number};
    });
    ASSERT_EQ(first.push(c.handle), yvo_e_ok);
    ASSERT_EQ(second.push(c.handle), yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(pushes_of(c.handle).in_flight(), 2u);
    c.nodes.change_faults([](node::fault_switches & f) {
        for (auto & one : f.nodes) {
            one.reply = {};
            one.silent = false;
        }
    });
    EXPECT_EQ(stored_count(c.handle), 150);
}

TEST(asynchronous_client_push, a_refused_push_is_reported_once_by_the_next_call_which_does_not_run)
{
    const struct
    {
        const char * what;
        yvo_error_t refusal;
    } refusals[] = {
        {"a table dropped meanwhile", yvo_e_alias_not_found},
        {"a node that fails", yvo_e_internal_remote},
    };
    for (const auto & refused : refusals) {
        daily_int64_table fixture;
        auto & c = fixture.c;
        refuse_next_push(c, refused.refusal);
        minute_rows rows{10};
        ASSERT_EQ(rows.push(c.handle), yvo_e_ok) << refused.what;
        // The DELETE is not run: what the push wrote elsewhere stays.
        EXPECT_EQ(run_query(c.handle, "DELETE FROM t").code, refused.refusal) << refused.what;
        const auto [code, message] = last_error(c.handle);
        EXPECT_EQ(code, refused.refusal);
        EXPECT_TRUE(
            message.starts_with("at yvo_query: An asynchronous client push of this handle failed after "
                                "its call had returned: node 127.0.0.1:"))
            << message;
        EXPECT_NE(message.find("This call was not run."), std::string::npos) << message;
        EXPECT_EQ(message.find(".. "), std::string::npos) << message;
        // Reported once: the next statement runs.
        EXPECT_EQ(stored_count(c.handle), 0) << refused.what;
        EXPECT_EQ(c.sent(yvo::protocol::ts::delete_where::number).size(), 0u) << refused.what;
    }
}

// A local table's row step and cell reads read rows the reader fetched
// before the push, and are still later calls of the handle: one waits for
// the push's late answer, and one after a refused push reports it once, in
// place of running (the reader stays on its row).
TEST(asynchronous_client_push, a_local_tables_row_step_and_cells_wait_and_report_as_any_later_call)
{
    constexpr std::chrono::milliseconds late{400};
    const struct
    {
        const char * function;
        yvo_error_t (*call)(yvo_local_table_t);
    } reads[] = {
        {"yvo_ts_table_next_row",
         [](yvo_local_table_t r) {
             yvo_timespec_t time{};
             return yvo_ts_table_next_row(r, &time);
         }},
        {"yvo_ts_row_get_int64",
         [](yvo_local_table_t r) {
             std::int64_t value = 0;
             return yvo_ts_row_get_int64(r, 0, &value);
         }},
    };
    const auto current_value = [](yvo_local_table_t r) {
        std::int64_t value = -1;
        EXPECT_EQ(yvo_ts_row_get_int64(r, 0, &value), yvo_e_ok);
        return value;
    };
    for (const auto & read : reads) {
        SCOPED_TRACE(read.function);
        numbered_int64_table fixture{10};
        auto & c = fixture.c;
        const yvo_ts_column_info_t columns[] = {{"n", yvo_ts_column_int64}};
        yvo_local_table_t reader = nullptr;
        ASSERT_EQ(yvo_ts_local_table_init(c.handle, "t", columns, 1, &reader), yvo_e_ok)
            << last_error(c.handle).second;
        const yvo_ts_range_t day{{first_second, 0}, {first_second + 86'400, 0}};
        ASSERT_EQ(yvo_ts_table_get_ranges(reader, &day, 1), yvo_e_ok) << last_error(c.handle).second;
        yvo_timespec_t time{};
        ASSERT_EQ(yvo_ts_table_next_row(reader, &time), yvo_e_ok);
        // The pushed rows are ten days later, outside what the reader holds.
        minute_rows rows{10};
        for (auto & t : rows.times)
            t.tv_sec += 86'400 * 10;

        answer_pushes_late(c, late);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(rows.push(c.handle), yvo_e_ok) << last_error(c.handle).second;
        EXPECT_EQ(read.call(reader), yvo_e_ok) << last_error(c.handle).second;
        EXPECT_GE(std::chrono::steady_clock::now() - start, late);
        c.nodes.change_faults([](node::fault_switches & f) {
            for (auto & one : f.nodes)
                one.reply = {};
        });

        refuse_next_push(c, yvo_e_internal_remote);
        const std::int64_t before = current_value(reader);
        ASSERT_EQ(rows.push(c.handle), yvo_e_ok);
        ASSERT_TRUE(pushes_of(c.handle).wait_idle(std::chrono::seconds{60}));
        EXPECT_EQ(read.call(reader), yvo_e_internal_remote);
        const auto [code, message] = last_error(c.handle);
        EXPECT_EQ(code, yvo_e_internal_remote);
        EXPECT_TRUE(message.starts_with(std::string{"at "} + read.function +
                                        ": An asynchronous client push of this handle failed after its call "
                                        "had returned: node 127.0.0.1:"))
            << message;
        EXPECT_EQ(current_value(reader), before);
        // Reported once: the call after it runs, and a success keeps no
        // message.
        EXPECT_EQ(read.call(reader), yvo_e_ok);
        EXPECT_EQ(last_error(c.handle), std::make_pair(yvo_error_t{yvo_e_ok}, std::string{}));
        yvo_release(c.handle, reader);
    }
}

// The failure of one push of the flag is the answer of the next one, which
// sends nothing; the one after that is sent.
TEST(asynchronous_client_push, the_next_push_of_the_flag_reports_a_failure_and_sends_nothing)
{
    daily_int64_table fixture;
    auto & c = fixture.c;
    refuse_next_push(c, yvo_e_internal_remote);
    minute_rows rows{10};
    ASSERT_EQ(rows.push(c.handle), yvo_e_ok);
    // Only a call that waits is sure to find the failure: this one waits
    // for nothing, so it is told by the push's own answer once it came.
    ASSERT_TRUE(pushes_of(c.handle).wait_idle(std::chrono::seconds{60}));
    EXPECT_EQ(rows.push(c.handle), yvo_e_internal_remote);
    EXPECT_EQ(rows.push(c.handle), yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(stored_count(c.handle), 10);
}

// A handle closed with a push in flight waits for its answers: the rows
// are written, not dropped with the handle's threads.
TEST(asynchronous_client_push, closing_the_handle_waits_for_the_answers)
{
    daily_int64_table fixture;
    auto & c = fixture.c;
    answer_pushes_late(c, std::chrono::milliseconds{200});
    minute_rows rows{500};
    yvo_handle_t second = nullptr;
    ASSERT_EQ(yvo_open(&second, yvo_p_tcp), yvo_e_ok);
    ASSERT_EQ(yvo_connect(second, c.nodes.uri().c_str()), yvo_e_ok);
    ASSERT_EQ(rows.push(second), yvo_e_ok);
    EXPECT_EQ(yvo_close(second), yvo_e_ok);
    EXPECT_EQ(stored_count(c.handle), 500);
}

// The same rows pushed with the flag from two threads of one handle, with
// deduplication, are stored once, whichever the nodes took first: each
// push is compared with the rows there when its node writes it. Another
// handle reads them once a later call of the pushing handle returned.
TEST(asynchronous_client_push, the_same_rows_from_two_threads_are_stored_once_and_then_read_by_any_handle)
{
    for (const auto dedup :
         {yvo_exp_batch_deduplication_mode_drop, yvo_exp_batch_deduplication_mode_upsert}) {
        daily_int64_table fixture;
        auto & c = fixture.c;
        answer_pushes_late(c, std::chrono::milliseconds{50});
        minute_rows rows{200};
        yvo_error_t codes[2] = {yvo_e_internal_local, yvo_e_internal_local};
        {
            std::jthread first{[&] {
                codes[0] = rows.push(c.handle, yvo_exp_batch_push_flag_asynchronous_client_push, dedup);
            }};
            codes[1] = rows.push(c.handle, yvo_exp_batch_push_flag_asynchronous_client_push, dedup);
        }
        EXPECT_EQ(codes[0], yvo_e_ok) << dedup;
        EXPECT_EQ(codes[1], yvo_e_ok) << dedup;
        const yvo_exp_batch_options_t wait{yvo_exp_batch_push_fast, 0};
        ASSERT_EQ(yvo_exp_batch_push_with_options(c.handle, &wait, nullptr, nullptr, 0), yvo_e_ok);
        yvo_handle_t reader = nullptr;
        ASSERT_EQ(yvo_open(&reader, yvo_p_tcp), yvo_e_ok);
        ASSERT_EQ(yvo_connect(reader, c.nodes.uri().c_str()), yvo_e_ok);
        EXPECT_EQ(stored_count(reader), 200) << dedup;
        EXPECT_EQ(yvo_close(reader), yvo_e_ok);
    }
}

} // namespace YVO_FILE_ID
