// The SELECT driver against the test cluster: a statement prepared by hand,
// its rows pushed into the nodes, run with different batch loads and node
// counts, checking what every node was asked and what the intermediate
// results hold afterwards; then the refusals and the nodes' faults.

#include "query/select/execute_select.hpp"

#include "client/push/ts_batch_push.hpp"
#include "client/support/log_capture.hpp"
#include "language/parse/reserved.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/find/fetch_tables_range.hpp"
#include "query/select/dispatch_batches.hpp"
#include "query/select/select_policy.hpp"
#include "query/statement/init_transaction.hpp"
#include "query/support/select_request_of.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

constexpr std::int64_t hour = 3600;
constexpr std::int64_t day = 24 * hour;

boost::asio::const_buffer text(std::string_view value)
{
    return {value.data(), value.size()};
}

// v int64 (0), s string (1); 1-day shards.
kernel::ts_root daily_schema()
{
    kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{day * 1000};
    schema.columns = {{text("v"), kernel::column_type::int64, 0, {}},
                      {text("s"), kernel::column_type::string, 1, {}}};
    return schema;
}

ast::table_info daily_info()
{
    ast::table_info info;
    info.columns["v"] = {kernel::column_type::int64, 0, std::nullopt};
    info.columns["s"] = {kernel::column_type::string, 1, std::nullopt};
    info.shard_size = day * 1000;
    info.flags = 1;
    return info;
}

// Row i of a table: v = i, s = "<table><i>".
using row = std::tuple<yvo::timespec, std::int64_t, std::string>;

// From 1970 to 2030, a few rows a year apart, two sharing a shard; the
// statement reads from 1969 (pushes refuse times before 1970).
std::vector<yvo::timespec> row_times()
{
    std::vector<yvo::timespec> times;
    for (std::int64_t i = 0; i < 8; ++i)
        times.push_back({hour + i * 280 * day + i * 7, 123});
    times.push_back({1'900'000'000, 5});
    times.push_back({1'900'000'000 + hour, 6});
    return times;
}

struct select_statement
{
    test_node::cluster nodes;
    test_node::connected_handle handle{nodes};
    prerequest prepared;
    select_request request;
    intermediate_results results;
    std::map<std::string, std::vector<row>> pushed;

    explicit select_statement(std::size_t count) : nodes{{.nodes = count}}
    {
        prepared.statement_kind = statement_kind::select;
        EXPECT_EQ((init_transaction{*handle, prepared}.execute()), yvo_e_ok);
        prepared.ranges = {{{-400 * day, 0}, {2'000'000'000, 0}}};
        prepared.where_evaluation = evaluation_type::always_true;
        prepared.prewhere_evaluation = evaluation_type::always_true;
    }

    void add_table(const std::string & name, bool with_rows = true)
    {
        nodes.tables().put(name, daily_schema());
        merge_table(prepared.tables, make_alias(name), table_origin::from, make_alias(name));
        auto & info = prepared.tables.at(make_alias(name));
        info.table_columns = daily_info();
        for (const char * column : {"v", "s"})
            info.native_functions[native_function{aggregation_type::none, identifier{name, column}}].column =
                info.table_columns.columns.at(column);
        info.native_functions[native_function{aggregation_type::none, reserved::identifier::timestamp}]
            .column = {kernel::column_type::timestamp, 0, std::nullopt};
        if (with_rows) push(name);
    }

    void push(const std::string & name)
    {
        std::vector<yvo_timespec_t> times;
        std::vector<std::int64_t> ints;
        std::vector<std::string> texts;
        std::vector<yvo_string_t> strings;
        const auto stamps = row_times();
        for (std::size_t i = 0; i < stamps.size(); ++i) {
            times.push_back({stamps[i].tv_sec, stamps[i].tv_nsec});
            ints.push_back(static_cast<std::int64_t>(i));
            texts.push_back(name + std::to_string(i));
            pushed[name].emplace_back(stamps[i], static_cast<std::int64_t>(i), texts.back());
        }
        for (const auto & value : texts)
            strings.push_back({value.data(), value.size()});
        const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, ints.data()},
                                                       {"s", yvo_ts_column_string, strings.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = name.c_str();
        table.data = {times.size(), 2, times.data(), columns};
        EXPECT_EQ(client::ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr),
                  yvo_e_ok);
    }

    yvo_error_t run()
    {
        results.initialize(prepared);
        const std::uint64_t limit = request.max_rows;
        const std::uint64_t offset = request.skipped_rows;
        request = test_support::select_request_of(prepared);
        request.max_rows = limit;
        request.skipped_rows = offset;
        return execute_select{*handle, request, results}.execute();
    }

    // Every row of the table's raw results, in bucket order.
    std::vector<row> rows_of(const std::string & name) const
    {
        std::vector<row> out;
        const auto & raw = results.raw_results.at(make_alias(name));
        for (const auto & bucket : raw.buckets) {
            const auto & v = std::get<2>(bucket.values.at(0));
            const auto & s = std::get<0>(bucket.values.at(1));
            for (std::size_t r = 0; r < bucket.offsets.size(); ++r)
                out.emplace_back(yvo::time::row_time(bucket.base_time, bucket.offsets[r]), v.at(r),
                                 std::string{s.at(r).as_string_view()});
        }
        return out;
    }

    std::vector<test_node::logged_select> logged(std::size_t node)
    {
        std::vector<test_node::logged_select> out;
        nodes.change_stores([&](test_node::stores & stores) { out = stores.selects.requests(node); });
        return out;
    }

    std::vector<test_node::logged_select> all_logged()
    {
        std::vector<test_node::logged_select> out;
        for (std::size_t node = 0; node < nodes.size(); ++node) {
            auto more = logged(node);
            out.insert(out.end(), more.begin(), more.end());
        }
        return out;
    }
};

std::vector<row> sorted(std::vector<row> rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST(execute_select, every_row_once_at_every_load_with_and_without_statistics)
{
    struct load_case
    {
        std::size_t nodes;
        std::uint64_t load;
        bool statistics;
    };
    for (const load_case c : {load_case{1, 256, false}, load_case{3, 256, false}, load_case{3, 1, false},
                              load_case{3, 1, true}, load_case{1, 1, true}, load_case{3, 2, true}}) {
        const std::string what = std::to_string(c.nodes) + " nodes, load " + std::to_string(c.load) +
                                 (c.statistics ? ", statistics" : "");
        select_statement statement{c.nodes};
        statement.add_table("t");
        statement.add_table("u");
        statement.handle->set_client_max_batch_load(c.load);
        if (c.statistics) {
            ASSERT_EQ((fetch_tables_range{*statement.handle, statement.prepared}.execute()), yvo_e_ok);
            ASSERT_FALSE(statement.prepared.table_extents.empty()) << what;
        }
        ASSERT_EQ(statement.run(), yvo_e_ok) << what;
        for (const char * table : {"t", "u"})
            EXPECT_EQ(sorted(statement.rows_of(table)), sorted(statement.pushed[table]))
                << what << " " << table;
        EXPECT_EQ(statement.results.scanned_point_count, 20u) << what;

        // Every request goes under an id of its own (its table's policy
        // index stays the client's), with the columns read and nothing
        // pushed.
        std::set<std::uint64_t> ids;
        for (const auto & request : statement.all_logged()) {
            EXPECT_EQ(request.message, 151u);
            EXPECT_TRUE(ids.insert(request.request_id).second) << what;
            EXPECT_THAT(request.columns, testing::ElementsAre(0u, 1u));
            EXPECT_EQ(request.limit, 0u);
            EXPECT_EQ(request.restriction_type, 21u);
        }
    }
}

TEST(execute_select, limit_and_order_pushed_to_every_node)
{
    struct push_case
    {
        const char * what;
        std::vector<order_stmt> order;
        std::uint64_t limit;
        std::uint8_t order_byte;
    };
    // The select list: $timestamp, then v.
    const std::vector<push_case> cases{
        {"no ORDER BY", {}, 15, 0},
        {"ORDER BY $timestamp DESC", {{0, true}}, 15, 1},
        {"ORDER BY $timestamp", {{0, false}}, 15, 0},
        {"ORDER BY v", {{1, false}}, 0, 0},
    };
    for (const auto & c : cases) {
        select_statement statement{3};
        statement.add_table("t");
        statement.prepared.client_functions.emplace_back(reserved::identifier::timestamp);
        statement.prepared.client_functions.emplace_back(identifier{"v"});
        statement.prepared.order_by = c.order;
        statement.request.max_rows = 10;
        statement.request.skipped_rows = 5;
        ASSERT_EQ(statement.run(), yvo_e_ok) << c.what;
        const auto logged = statement.all_logged();
        ASSERT_EQ(logged.size(), 3u) << c.what;
        for (const auto & request : logged) {
            EXPECT_EQ(request.limit, c.limit) << c.what;
            EXPECT_EQ(request.order, c.order_byte) << c.what;
        }
    }
}

TEST(execute_select, what_is_sent_nothing_or_refused)
{
    select_statement statement{3};
    statement.add_table("t");
    // A table that requests no column gets no policy.
    statement.add_table("quiet");
    statement.prepared.tables.at(make_alias("quiet")).native_functions.clear();
    // No time range: success, nothing sent.
    const auto ranges = statement.prepared.ranges;
    statement.prepared.ranges.clear();
    EXPECT_EQ(statement.run(), yvo_e_ok);
    EXPECT_TRUE(statement.all_logged().empty());
    EXPECT_TRUE(statement.results.raw_results.empty());

    statement.prepared.ranges = ranges;
    ASSERT_EQ(statement.run(), yvo_e_ok);
    for (const auto & request : statement.all_logged())
        EXPECT_EQ(request.table, "t");
    EXPECT_FALSE(statement.results.raw_results.contains(make_alias("quiet")));

    // An incomplete request touches nothing.
    select_request incomplete;
    intermediate_results untouched;
    EXPECT_EQ((execute_select{*statement.handle, incomplete, untouched}.execute()), yvo_e_internal_local);

    // An aggregating statement asks every table through the aggregation
    // request, even for its plain columns.
    statement.prepared.aggregated = true;
    EXPECT_EQ(statement.run(), yvo_e_ok);
    std::size_t aggregations = 0;
    for (std::size_t node = 0; node < statement.nodes.size(); ++node)
        for (const auto & asked : statement.nodes.tables().aggregation_requests(node)) {
            EXPECT_EQ(asked.table, "t");
            ++aggregations;
        }
    EXPECT_EQ(aggregations, statement.nodes.size());
    statement.prepared.aggregated = false;

    // AS_TABLES with WHERE, and with GROUP BY.
    merge_table(statement.prepared.tables, yvo::alias<>{reserved::table::as_tables}, table_origin::from,
                yvo::alias<>{reserved::table::as_tables});
    statement.prepared.where_evaluation = evaluation_type::evaluate;
    EXPECT_EQ(statement.run(), yvo_e_not_implemented);
    EXPECT_THAT(statement.results.errors.messages,
                testing::Contains("PREWHERE/WHERE/RESTRICT TO with AS_TABLES(...) are not yet implemented"));
    statement.prepared.where_evaluation = evaluation_type::always_true;
    statement.prepared.group_duration = time::duration{0, 0, 1, 0, 0};
    EXPECT_EQ(statement.run(), yvo_e_not_implemented);
    EXPECT_THAT(statement.results.errors.messages,
                testing::Contains("GROUP BY with AS_TABLES(...) is not yet implemented"));

    // Allowed, its requested columns come from the source, asking no node;
    // rows without a time of their own get the null time.
    statement.prepared.group_duration = {};
    const native_function x{aggregation_type::none, identifier{"$as_tables", "x"}};
    auto & source = statement.prepared.tables.at(yvo::alias<>{reserved::table::as_tables});
    source.table_columns.columns["x"] = {kernel::column_type::int64, 0, std::nullopt};
    source.native_functions[x].column = source.table_columns.columns["x"];
    statement.prepared.as_tables_data.columns.emplace("x", std::vector<std::int64_t>{4, 5});
    const auto asked_before = statement.all_logged().size();
    ASSERT_EQ(statement.run(), yvo_e_ok);
    const auto & column = *statement.results.native_columns.at(x);
    ASSERT_EQ(column.size(), 2u);
    // Only t asks the nodes.
    EXPECT_EQ(statement.all_logged().size() - asked_before, statement.nodes.size());
}

TEST(execute_select, faults_of_the_nodes_fail_the_statement)
{
    client::test_support::log_capture logs;
    struct fault_case
    {
        const char * what;
        std::size_t nodes;
        std::uint64_t load;
        std::function<void(test_node::fault_switches &)> apply;
        yvo_error_t expected;
    };
    const std::vector<fault_case> cases{
        {"a reply list one short, one token", 3, 256,
         [](test_node::fault_switches & f) {
             f.nodes[1].reply = {test_node::fault::short_reply, 1};
         },
         yvo_e_invalid_reply},
        {"a reply list one short, several tokens", 3, 1,
         [](test_node::fault_switches & f) {
             f.nodes[2].reply = {test_node::fault::short_reply, 1};
         },
         yvo_e_invalid_reply},
        {"a reply list one short, one node", 1, 256,
         [](test_node::fault_switches & f) {
             f.nodes[0].reply = {test_node::fault::short_reply, 1};
         },
         yvo_e_invalid_reply},
        {"an error on the second request", 3, 256,
         [](test_node::fault_switches & f) {
             f.nodes[0].table_failure_position = 1;
             f.nodes[0].table_failure = yvo_e_internal_remote;
         },
         yvo_e_internal_remote},
        {"a payload cut by a byte", 3, 256,
         [](test_node::fault_switches & f) { f.nodes[1].truncate_table_content = true; },
         yvo_e_invalid_reply},
        // Another request's answer: refused as it arrives, before any
        // policy reads it.
        {"a wrong request id", 3, 256,
         [](test_node::fault_switches & f) {
             f.nodes[2].carried = {test_node::carried_fault::wrong_request_id, 1, {}, 151};
         },
         yvo_e_invalid_reply},
        {"a single reply for a list", 3, 256,
         [](test_node::fault_switches & f) {
             f.nodes[0].reply = {test_node::fault::single_reply, 1};
         },
         yvo_e_invalid_reply},
    };
    for (const auto & c : cases) {
        select_statement statement{c.nodes};
        statement.add_table("t");
        statement.add_table("u");
        statement.handle->set_client_max_batch_load(c.load);
        if (c.load == 1) {
            ASSERT_EQ((fetch_tables_range{*statement.handle, statement.prepared}.execute()), yvo_e_ok);
        }
        statement.nodes.change_faults(c.apply);
        const yvo_error_t code = statement.run();
        EXPECT_TRUE(client::is_failure(code)) << c.what << std::hex << " " << code;
        EXPECT_EQ(code & 0xFFFF, c.expected & 0xFFFF) << c.what << std::hex << " " << code;
    }
    const auto messages = logs.messages();
    EXPECT_THAT(messages, testing::Contains("got a reply count of 1 and expected a count of 2"));
    EXPECT_THAT(messages, testing::Contains(testing::StartsWith("refused the answer of request ")));
}

TEST(execute_select, a_slow_node_is_awaited)
{
    select_statement statement{3};
    statement.add_table("t");
    statement.nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes[1].reply = {test_node::fault::delay, 1, std::chrono::milliseconds{200}};
    });
    ASSERT_EQ(statement.run(), yvo_e_ok);
    EXPECT_EQ(sorted(statement.rows_of("t")), sorted(statement.pushed["t"]));
}

TEST(execute_select, a_node_past_the_time_out_fails_the_statement)
{
    for (const std::uint64_t load : {256u, 1u}) {
        select_statement statement{3};
        statement.add_table("t");
        statement.add_table("u");
        statement.handle->set_client_max_batch_load(load);
        if (load == 1) {
            ASSERT_EQ((fetch_tables_range{*statement.handle, statement.prepared}.execute()), yvo_e_ok);
        }
        ASSERT_EQ(statement.handle->set_timeout(1000), yvo_e_ok);
        statement.nodes.change_faults([](test_node::fault_switches & f) {
            f.nodes[1].reply = {test_node::fault::delay, 1, std::chrono::milliseconds{2500}};
        });
        EXPECT_TRUE(client::is_failure(statement.run())) << load;
        // The same statement goes through once the node answers in time.
        statement.results.raw_results.clear();
        ASSERT_EQ(statement.handle->set_timeout(10'000), yvo_e_ok);
        ASSERT_EQ(statement.run(), yvo_e_ok) << load;
        EXPECT_EQ(sorted(statement.rows_of("u")), sorted(statement.pushed["u"])) << load;
    }
}

// Tokens whose ring snapshot lists no node: an unstable cluster, never an
// empty success.
TEST(execute_select, an_empty_ring_at_dispatch_is_an_unstable_cluster)
{
    select_statement statement{1};
    for (const std::size_t tokens : {1u, 2u}) {
        query::detail::policy_list<query::detail::select_policy> policies;
        query::detail::batch_list batches(tokens);
        EXPECT_EQ(query::detail::run_batched_policies(*statement.handle, policies, batches),
                  yvo_e_unstable_cluster)
            << tokens;
    }
    query::detail::policy_list<query::detail::select_policy> policies;
    query::detail::batch_list none;
    EXPECT_EQ(query::detail::run_batched_policies(*statement.handle, policies, none), yvo_e_ok);
}

} // namespace YVO_FILE_ID
