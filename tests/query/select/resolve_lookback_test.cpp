// The LOOKBACK step against the test cluster: what every node is asked per
// range and table, what the look-back store holds afterwards, and the
// failures a node's replies can bring.

#include "query/select/resolve_lookback.hpp"

#include "client/push/ts_batch_push.hpp"
#include "client/support/log_capture.hpp"
#include "language/parse/reserved.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/statement/init_transaction.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

constexpr std::int64_t hour = 3600;

boost::asio::const_buffer text(std::string_view value)
{
    return {value.data(), value.size()};
}

kernel::ts_root hourly_schema()
{
    kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{hour * 1000};
    schema.columns = {{text("x"), kernel::column_type::int64, 0, {}}};
    return schema;
}

native_function function_of(aggregation_type type, std::string table, std::string column)
{
    return {type, identifier{std::move(table), std::move(column)}};
}

native_function last_timestamp()
{
    return {aggregation_type::last, reserved::identifier::timestamp};
}

struct lookback_statement
{
    test_node::cluster nodes;
    test_node::connected_handle handle{nodes};
    prerequest prepared;
    select_request request;
    intermediate_results results;
    time::duration lookback{};

    explicit lookback_statement(std::size_t count) : nodes{{.nodes = count}}
    {
        prepared.statement_kind = statement_kind::select;
        EXPECT_EQ((init_transaction{*handle, prepared}.execute()), yvo_e_ok);
        prepared.ranges = {{{10 * hour, 0}, {20 * hour, 0}}, {{30 * hour, 0}, {40 * hour, 0}}};
        lookback.seconds = hour;
    }

    table_info & add_table(const std::string & name)
    {
        nodes.tables().put(name, hourly_schema());
        merge_table(prepared.tables, make_alias(name), table_origin::from, make_alias(name));
        auto & info = prepared.tables.at(make_alias(name));
        info.table_columns.columns["x"] = {kernel::column_type::int64, 0, std::nullopt};
        info.table_columns.shard_size = hour * 1000;
        info.table_columns.flags = 1;
        return info;
    }

    yvo_error_t run()
    {
        results.initialize(prepared);
        request.transaction = &prepared.token;
        request.tables = &prepared.tables;
        request.lookback = &lookback;
        request.ranges = &prepared.ranges;
        request.prewhere = &prepared.prewhere;
        request.where = &prepared.where;
        return resolve_lookback{*handle, request, results}.execute();
    }

    std::vector<test_node::table_store::aggregation_request> asked()
    {
        std::vector<test_node::table_store::aggregation_request> all;
        for (std::size_t node = 0; node < nodes.size(); ++node)
            for (auto & request : nodes.tables().aggregation_requests(node))
                all.push_back(std::move(request));
        return all;
    }

    const partial_result_list * stored(const std::string & table, const native_function & function) const
    {
        const auto found = results.lookback_results.find(make_alias(table));
        if (found == results.lookback_results.end()) return nullptr;
        const auto values = found->second.find(function);
        return values == found->second.end() ? nullptr : &values->second;
    }
};

TEST(resolve_lookback, without_lookback_nothing_is_sent)
{
    lookback_statement statement{3};
    statement.add_table("t").native_functions[function_of(aggregation_type::max, "t", "x")];
    statement.lookback = {};
    ASSERT_EQ(statement.run(), yvo_e_ok);
    EXPECT_TRUE(statement.asked().empty());
    EXPECT_TRUE(statement.results.lookback_results.empty());
    EXPECT_TRUE(statement.results.raw_results.empty());
}

// x, max(x) and last(x) are one last(x), asked once per range and table of
// every node, over the hour before the range.
TEST(resolve_lookback, one_last_per_function_over_the_window_before_each_range)
{
    lookback_statement statement{3};
    auto & t = statement.add_table("t");
    for (const auto type : {aggregation_type::none, aggregation_type::max, aggregation_type::last})
        t.native_functions[function_of(type, "t", "x")];
    statement.add_table("u").native_functions[function_of(aggregation_type::min, "u", "x")];
    ASSERT_EQ(statement.run(), yvo_e_ok);

    for (std::size_t node = 0; node < statement.nodes.size(); ++node) {
        const auto requests = statement.nodes.tables().aggregation_requests(node);
        ASSERT_EQ(requests.size(), 4u) << node;
        std::vector<std::pair<std::string, std::int64_t>> seen;
        std::set<std::uint64_t> ids;
        for (const auto & request : requests) {
            ids.insert(request.request_id);
            seen.emplace_back(request.table, request.intervals.at(0).first.first);
            ASSERT_EQ(request.intervals.size(), 1u);
            EXPECT_EQ(request.intervals[0].second.first - request.intervals[0].first.first, hour);
            ASSERT_EQ(request.functions.size(), 1u);
            EXPECT_EQ(request.functions[0].first, static_cast<std::uint8_t>(aggregation_type::last));
            EXPECT_EQ(request.functions[0].second, request.table + ".x");
            EXPECT_EQ(request.query_time, 0);
        }
        EXPECT_EQ(ids.size(), requests.size()) << "each request under an id of its own";
        std::ranges::sort(seen);
        const std::vector<std::pair<std::string, std::int64_t>> expected{
            {"t", 9 * hour}, {"t", 29 * hour}, {"u", 9 * hour}, {"u", 29 * hour}};
        EXPECT_EQ(seen, expected) << node;
    }
}

// Every term of the duration counts, the years and months first, then the
// days, then the time of day: 1d 1h before 10:00 of 1970-01-01 is 09:00 of
// 1969-12-31. A span past the calendar's first day takes in everything before
// the range.
TEST(resolve_lookback, the_window_begins_every_term_of_the_duration_back)
{
    constexpr std::int64_t day = 24 * hour;
    constexpr std::int64_t earliest = std::numeric_limits<std::int64_t>::min();
    struct window_case
    {
        time::duration lookback;
        std::vector<std::int64_t> starts;
    };
    const window_case cases[] = {
        {{.days = 1, .seconds = hour}, {10 * hour - day - hour, 30 * hour - day - hour}},
        // 1970-01-01T10:00 -> 1969-12-01T10:00 -> 1969-11-30T10:00, and from
        // 1970-01-02T06:00 to 1969-12-01T06:00.
        {{.months = 1, .days = 1}, {10 * hour - 32 * day, 6 * hour - 31 * day}},
        {{.years = 1, .seconds = 2 * hour}, {8 * hour - 365 * day, 28 * hour - 365 * day}},
        {{.years = 40'000}, {earliest, earliest}},
    };
    for (const auto & [lookback, starts] : cases) {
        lookback_statement statement{1};
        statement.lookback = lookback;
        statement.add_table("t").native_functions[function_of(aggregation_type::none, "t", "x")];
        ASSERT_EQ(statement.run(), yvo_e_ok) << starts.front();
        std::vector<std::int64_t> seen;
        for (const auto & request : statement.asked()) {
            ASSERT_EQ(request.intervals.size(), 1u);
            EXPECT_EQ(request.intervals[0].first.second, 0);
            seen.push_back(request.intervals[0].first.first);
        }
        std::ranges::sort(seen);
        EXPECT_EQ(seen, starts) << starts.front();
    }
}

// Every node answers both ranges: one partial result per reply that found
// rows, never merged; a reply that scanned nothing leaves no trace.
TEST(resolve_lookback, every_reply_with_rows_is_kept)
{
    for (const std::size_t count : {1u, 3u}) {
        lookback_statement statement{count};
        statement.add_table("t").native_functions[{aggregation_type::none, reserved::identifier::timestamp}];
        statement.add_table("u").native_functions[{aggregation_type::max, reserved::identifier::timestamp}];
        auto & tables = statement.nodes.tables();
        // Inside both windows on node 0, inside the first one elsewhere.
        tables.set_timestamps(0, "t", {{9 * hour + 5, 0}, {29 * hour + 7, 0}});
        for (std::size_t node = 1; node < count; ++node)
            tables.set_timestamps(node, "t", {{9 * hour + 11, 0}});
        ASSERT_EQ(statement.run(), yvo_e_ok) << count;

        const auto * values = statement.stored("t", last_timestamp());
        ASSERT_NE(values, nullptr) << count;
        EXPECT_EQ(values->size(), count + 1) << count;
        std::vector<std::int64_t> seconds;
        for (const auto & value : *values)
            seconds.push_back(std::get<data_point<yvo::timespec>>(value.as_variant()).value.tv_sec);
        std::ranges::sort(seconds);
        std::vector<std::int64_t> expected(count - 1, 9 * hour + 11);
        expected.push_back(9 * hour + 5);
        expected.push_back(29 * hour + 7);
        std::ranges::sort(expected);
        EXPECT_EQ(seconds, expected) << count;
        EXPECT_TRUE(statement.results.raw_results.contains(make_alias("t"))) << count;
        // u has no rows anywhere: nothing of it is stored.
        EXPECT_FALSE(statement.results.lookback_results.contains(make_alias("u"))) << count;
        EXPECT_FALSE(statement.results.raw_results.contains(make_alias("u"))) << count;
    }
}

// A node answers each of its shards in an entry of its own: what it gives
// for the window is the latest of them, whichever shard holds it. Rows at ten
// past each of the ten hours before the range, x the hour: the latest value
// of the window is the 9 of 09:10, on one node or on three.
TEST(resolve_lookback, the_latest_value_of_every_shard_a_node_holds)
{
    for (const std::size_t count : {1u, 3u}) {
        lookback_statement statement{count};
        statement.lookback.seconds = 10 * hour;
        auto & t = statement.add_table("t");
        t.native_functions[function_of(aggregation_type::none, "t", "x")].column =
            t.table_columns.columns.at("x");
        std::vector<yvo_timespec_t> times;
        std::vector<std::int64_t> values;
        for (std::int64_t h = 0; h < 10; ++h) {
            times.push_back({h * hour + 600, 0});
            values.push_back(h);
        }
        const yvo_exp_batch_push_column_t columns[] = {{"x", yvo_ts_column_int64, values.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {times.size(), 1, times.data(), columns};
        ASSERT_EQ(client::ts_batch_table_push(*statement.handle, {yvo_exp_batch_push_fast, 0}, {&table, 1},
                                              nullptr),
                  yvo_e_ok);
        ASSERT_EQ(statement.run(), yvo_e_ok) << count;

        const auto * stored = statement.stored("t", function_of(aggregation_type::last, "t", "x"));
        ASSERT_NE(stored, nullptr) << count;
        // One value a node that holds rows of the window, at most.
        EXPECT_LE(stored->size(), count) << count;
        std::int64_t latest = -1;
        yvo::timespec at{};
        for (const auto & value : *stored) {
            const auto & point = std::get<data_point<std::int64_t>>(value.as_variant());
            if (latest < 0 || at < point.timestamp) {
                latest = point.value;
                at = point.timestamp;
            }
        }
        EXPECT_EQ(latest, 9) << count;
        EXPECT_EQ(at, (yvo::timespec{9 * hour + 600, 0})) << count;
    }
}

TEST(resolve_lookback, no_range_or_no_table_sends_nothing)
{
    lookback_statement ranges_less{3};
    ranges_less.add_table("t").native_functions[function_of(aggregation_type::max, "t", "x")];
    ranges_less.prepared.ranges.clear();
    EXPECT_EQ(ranges_less.run(), yvo_e_ok);
    EXPECT_TRUE(ranges_less.asked().empty());

    lookback_statement tables_less{3};
    EXPECT_EQ(tables_less.run(), yvo_e_ok);
    EXPECT_TRUE(tables_less.asked().empty());
}

TEST(resolve_lookback, failures_of_the_nodes)
{
    client::test_support::log_capture logs;
    struct fault_case
    {
        const char * what;
        std::function<void(test_node::fault_switches &)> apply;
        yvo_error_t expected;
    };
    const std::vector<fault_case> cases{
        {"not found is skipped",
         [](test_node::fault_switches & f) {
             f.nodes[1].table_failure_position = 1;
             f.nodes[1].table_failure = yvo_e_alias_not_found;
         },
         yvo_e_ok},
        {"another error fails",
         [](test_node::fault_switches & f) {
             f.nodes[1].table_failure_position = 1;
             f.nodes[1].table_failure = yvo_e_access_denied;
         },
         yvo_e_access_denied},
        {"another request's id, refused as it arrives",
         [](test_node::fault_switches & f) {
             f.nodes[2].carried = {test_node::carried_fault::wrong_request_id, 1, {}, 152};
         },
         yvo_e_invalid_reply},
        {"an invalid partial result",
         [](test_node::fault_switches & f) { f.nodes[0].invalid_aggregation_results = true; },
         yvo_e_internal_remote},
        {"a payload cut by a byte",
         [](test_node::fault_switches & f) { f.nodes[0].truncate_table_content = true; },
         yvo_e_invalid_reply},
        {"a reply list one short",
         [](test_node::fault_switches & f) {
             f.nodes[1].reply = {test_node::fault::short_reply, 1};
         },
         yvo_e_invalid_reply},
    };
    for (const auto & c : cases) {
        lookback_statement statement{3};
        statement.add_table("t").native_functions[{aggregation_type::min, reserved::identifier::timestamp}];
        statement.add_table("u").native_functions[{aggregation_type::min, reserved::identifier::timestamp}];
        for (std::size_t node = 0; node < 3; ++node)
            for (const char * table : {"t", "u"})
                statement.nodes.tables().set_timestamps(node, table, {{9 * hour, 0}});
        statement.nodes.change_faults(c.apply);
        const yvo_error_t code = statement.run();
        EXPECT_EQ(client::is_failure(code), client::is_failure(c.expected))
            << c.what << std::hex << " " << code;
        EXPECT_EQ(code & 0xFFFF, c.expected & 0xFFFF) << c.what << std::hex << " " << code;
        if (c.expected == yvo_e_ok) {
            // Only the first window holds rows: every node's t, and u but
            // from node 1, whose other replies are folded all the same.
            const auto * t = statement.stored("t", last_timestamp());
            const auto * u = statement.stored("u", last_timestamp());
            ASSERT_TRUE(t != nullptr && u != nullptr);
            EXPECT_EQ(t->size(), 3u);
            EXPECT_EQ(u->size(), 2u);
        }
    }
    EXPECT_THAT(logs.messages(), testing::Contains(testing::StartsWith("refused the answer of request ")));
    EXPECT_THAT(logs.messages(), testing::Contains(testing::StartsWith("could not deserialize entry: ")));
}

} // namespace YVO_FILE_ID
