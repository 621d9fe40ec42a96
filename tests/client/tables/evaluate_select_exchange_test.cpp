// Select requests end to end: rows pushed into the test cluster, one request
// staged per node in the ordered batch, every node's reply decoded and its
// rows gathered, on one and on three nodes; then the node's switches.

#include "client/tables/evaluate_select_message.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/push/ts_batch_push.hpp"
#include "client/requests/grouped_batch_run.hpp"
#include "client/support/log_capture.hpp"
#include "client/tables/ordered_batch.hpp"
#include "errors/chord_error.hpp"
#include "network/client.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "serialization/protocol/ts/select_results.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using protocol::ts::evaluate_select;

constexpr std::int64_t hour = 3600;
const std::string table_name = "t";

boost::asio::const_buffer text(std::string_view value)
{
    return {value.data(), value.size()};
}

// t: int64 v (0), string s (1), double d (2), timestamp w (3); 1 h shards.
kernel::ts_root hourly_schema()
{
    kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{hour * 1000};
    schema.columns = {{text("v"), kernel::column_type::int64, 0, {}},
                      {text("s"), kernel::column_type::string, 1, {}},
                      {text("d"), kernel::column_type::double_, 2, {}},
                      {text("w"), kernel::column_type::timestamp, 3, {}}};
    return schema;
}

query::ast::table_info hourly_info()
{
    query::ast::table_info info;
    info.columns["v"] = {kernel::column_type::int64, 0, std::nullopt};
    info.columns["s"] = {kernel::column_type::string, 1, std::nullopt};
    info.columns["d"] = {kernel::column_type::double_, 2, std::nullopt};
    info.columns["w"] = {kernel::column_type::timestamp, 3, std::nullopt};
    info.shard_size = hour * 1000;
    info.flags = 1;
    return info;
}

// Row i = 0..7 at (i + 1) * 40 min + i ns, three to a shard at most:
// v = i, s = "r<i>", d = i / 2, w = {i s, 0}.
yvo::timespec time_of_row(std::int64_t i)
{
    return {(i + 1) * 2400, i};
}

// A selected row as gathered from the replies: its time, then v, s and w.
using row = std::tuple<yvo::timespec, std::int64_t, std::string, yvo::timespec>;

row expected_row(std::int64_t i)
{
    return {time_of_row(i), i, "r" + std::to_string(i), yvo::timespec{i, 0}};
}

// Decodes each node's reply on the thread that receives it and copies its
// rows out (the slices view the reply). A reply whose id the batch did not
// send fails the run.
struct gathering_policy
{
    std::uint64_t sent = 0;
    std::mutex lock;
    std::uint64_t scanned = 0;
    std::size_t replies = 0;
    std::vector<row> rows;

    boost::system::error_code on_success(const aliased_batch &,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer &)
    {
        for (const auto & reply : replies) {
            if (reply.result.error.failed()) return reply.result.error;
            if (reply.request_id >= sent) return chord::make_error_code(chord::error::unexpected_reply);
            serialization::read_view content{reply.result.content.data(), reply.result.content.size()};
            protocol::ts::evaluate_select_result result;
            if (const auto error = protocol::ts::decode_select_reply(content, result)) return error;
            const std::lock_guard guard{lock};
            ++this->replies;
            scanned += result.count;
            for (const auto & bucket : result.buckets) {
                const auto & v = std::get<2>(bucket.values.at(0));
                const auto & s = std::get<0>(bucket.values.at(1));
                const auto & w = std::get<3>(bucket.values.at(3));
                for (std::size_t r = 0; r < bucket.offsets.size(); ++r)
                    rows.emplace_back(
                        yvo::time::row_time(bucket.base_time, bucket.offsets[r]), v.at(r),
                        std::string{reinterpret_cast<const char *>(s.at(r).data()), s.at(r).size()}, w.at(r));
            }
        }
        return {};
    }
};

struct select_cluster
{
    test_node::cluster nodes;
    test_node::connected_handle handle{nodes};
    transaction_token token;

    explicit select_cluster(std::size_t count) : nodes{{.nodes = count}}
    {
        nodes.tables().put(table_name, hourly_schema());
        std::vector<yvo_timespec_t> times;
        std::vector<std::int64_t> ints;
        std::vector<double> doubles;
        std::vector<std::string> texts;
        std::vector<yvo_string_t> strings;
        std::vector<yvo_timespec_t> stamps;
        for (std::int64_t i = 0; i < 8; ++i) {
            const auto time = time_of_row(i);
            times.push_back({time.tv_sec, time.tv_nsec});
            ints.push_back(i);
            doubles.push_back(static_cast<double>(i) / 2);
            texts.push_back("r" + std::to_string(i));
            stamps.push_back({i, 0});
        }
        for (const auto & value : texts)
            strings.push_back({value.data(), value.size()});
        const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, ints.data()},
                                                       {"s", yvo_ts_column_string, strings.data()},
                                                       {"d", yvo_ts_column_double, doubles.data()},
                                                       {"w", yvo_ts_column_timestamp, stamps.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = table_name.c_str();
        table.data = {times.size(), 4, times.data(), columns};
        EXPECT_EQ(ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr), yvo_e_ok);
        EXPECT_EQ(
            token.initialize(*handle, make_alias(table_name).id, ring_mapping::cached, uuid_generation::none),
            yvo_e_ok);
    }

    // Stages the request for every node, runs the batch, gathers the rows.
    yvo_error_t run(const evaluate_select & message, gathering_policy & policy)
    {
        batch_token batch{token};
        if (const auto code = prepare_ordered_batch(batch, message); is_failure(code)) return code;
        policy.sent = batch.ordered_batch.size();
        EXPECT_EQ(policy.sent, nodes.size());
        return queue_and_run_grouped(*handle, batch.ordered_batch, batch, policy);
    }

    std::vector<test_node::logged_select> logged(std::size_t node)
    {
        std::vector<test_node::logged_select> out;
        nodes.change_stores([&](test_node::stores & stores) { out = stores.selects.requests(node); });
        return out;
    }
};

query::conditional_expression column(const char * name)
{
    return query::identifier{name};
}

// v >= 2 AND (s IN ('r3', 'r5', 'r6') OR NOT d < 3.0): rows 3, 5, 6 and 7.
query::conditional_expression some_rows()
{
    using query::make_condition;
    const auto listed = make_condition(
        query::in_{}, column("s"),
        query::condition_set<std::string>{query::ordered_set<std::string>::from({"r3", "r5", "r6"})});
    const auto late = make_condition(query::not_{}, make_condition(query::less{}, column("d"), 3.0));
    return make_condition(query::and_{}, make_condition(query::greater_equal{}, column("v"), std::int64_t{2}),
                          make_condition(query::or_{}, listed, late));
}

evaluate_select select_of(const query::conditional_expression & where)
{
    evaluate_select message;
    message.table = {table_name.data(), table_name.size() + 1};
    message.info = hourly_info();
    message.ranges = {{{0, 0}, {6 * hour, 0}}};
    message.second_condition = where;
    message.columns = {0, 1, 3};
    return message;
}

std::vector<row> sorted(std::vector<row> rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST(evaluate_select_exchange, rows_from_every_node_on_one_and_three_nodes)
{
    for (const std::size_t count : {1u, 3u}) {
        select_cluster cluster{count};
        gathering_policy policy;
        ASSERT_EQ(cluster.run(select_of(some_rows()), policy), yvo_e_ok) << count;
        EXPECT_EQ(policy.replies, count);
        EXPECT_EQ(policy.scanned, 8u);
        EXPECT_THAT(sorted(policy.rows),
                    testing::ElementsAre(expected_row(3), expected_row(5), expected_row(6), expected_row(7)))
            << count;

        for (std::size_t node = 0; node < count; ++node) {
            const auto logged = cluster.logged(node);
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0].message, 151u);
            EXPECT_EQ(logged[0].table, "t");
            EXPECT_THAT(logged[0].columns, testing::ElementsAre(0u, 1u, 3u));
            EXPECT_EQ(logged[0].pre_where, query::conditional_expression{true}.print());
            EXPECT_EQ(logged[0].where, some_rows().print());
            EXPECT_EQ(logged[0].restriction_type, 21u);
            EXPECT_FALSE(logged[0].symbol_tables.has_value());
        }

        // `true` alone, and a range that leaves out the first three rows.
        gathering_policy every;
        auto message = select_of(query::conditional_expression{true});
        message.ranges = {{{4 * 2400, 0}, {6 * hour, 0}}};
        ASSERT_EQ(cluster.run(message, every), yvo_e_ok);
        EXPECT_EQ(every.scanned, 5u);
        EXPECT_THAT(sorted(every.rows),
                    testing::ElementsAre(expected_row(3), expected_row(4), expected_row(5), expected_row(6),
                                         expected_row(7)));
    }
}

TEST(evaluate_select_exchange, limit_order_and_both_conditions)
{
    select_cluster cluster{1};
    auto message = select_of(some_rows());
    message.first_condition =
        query::make_condition(query::less{}, column("$timestamp"), yvo::timespec{5 * hour, 0});
    message.order = query::ast::sort_order::desc;
    message.limit = 2;
    message.symbols = std::make_shared<const std::unordered_map<std::string, protocol::ts::symbol_codes>>(
        std::unordered_map<std::string, protocol::ts::symbol_codes>{{"st", {{7, "a"}}}});
    gathering_policy policy;
    ASSERT_EQ(cluster.run(message, policy), yvo_e_ok);
    // Rows 3, 5 and 6 match; row 7 lies at 5 h 20 min. The two latest, newest first.
    EXPECT_THAT(policy.rows, testing::ElementsAre(expected_row(6), expected_row(5)));
    const auto logged = cluster.logged(0);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].order, 1u);
    EXPECT_EQ(logged[0].limit, 2u);
    ASSERT_TRUE(logged[0].symbol_tables.has_value());
    EXPECT_EQ(logged[0].symbol_tables->at("st").at(7), "a");
}

TEST(evaluate_select_exchange, switches_of_the_nodes)
{
    select_cluster cluster{3};
    client::test_support::log_capture logs;
    struct misbehaviour
    {
        const char * what;
        std::function<void(test_node::fault_switches &)> apply;
        yvo_error_t expected;
    };
    const std::vector<misbehaviour> cases{
        {"an error on one node's reply",
         [](test_node::fault_switches & f) {
             f.nodes[1].table_failure_position = 0;
             f.nodes[1].table_failure = yvo_e_internal_remote;
         },
         yvo_e_internal_remote},
        {"a payload cut by a byte",
         [](test_node::fault_switches & f) { f.nodes[1].truncate_table_content = true; },
         yvo_e_invalid_reply},
        {"a wrong request id",
         [](test_node::fault_switches & f) {
             f.nodes[2].carried = {
                 test_node::carried_fault::wrong_request_id, 1, {}, evaluate_select::number};
         },
         yvo_e_invalid_reply},
    };
    for (const auto & c : cases) {
        cluster.nodes.change_faults(c.apply);
        gathering_policy policy;
        const auto code = cluster.run(select_of(some_rows()), policy);
        EXPECT_TRUE(is_failure(code)) << c.what;
        EXPECT_EQ(code & 0xFFFF, c.expected & 0xFFFF) << c.what << std::hex << " " << code;
        cluster.nodes.change_faults([](test_node::fault_switches & f) {
            for (auto & n : f.nodes)
                n = {};
        });
        gathering_policy again;
        EXPECT_EQ(cluster.run(select_of(some_rows()), again), yvo_e_ok) << c.what;
        EXPECT_EQ(again.rows.size(), 4u) << c.what;
    }

    // A condition the node's evaluator does not read is refused.
    gathering_policy policy;
    EXPECT_TRUE(is_failure(cluster.run(
        select_of(query::make_condition(
            query::greater{}, query::make_condition(query::cast{query::cast_type::epoch_ms}, column("v")),
            std::int64_t{1})),
        policy)));
}

} // namespace YVO_FILE_ID
