// The SELECT driver on aggregating statements against the test cluster: the
// aggregation policy is chosen for every table, the nodes' partial results
// merge across nodes (and across tables without GROUP BY $table), and a
// LIMIT over time buckets narrows what the nodes are asked to read.

#include "query/select/execute_select.hpp"

#include "language/parse/reserved.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/statement/init_transaction.hpp"
#include "query/support/select_request_of.hpp"
#include "query_results/columns/timestamped_column.hpp"
#include "time/row_time.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

constexpr std::int64_t day = 86'400;

boost::asio::const_buffer text(std::string_view value)
{
    return {value.data(), value.size()};
}

kernel::ts_root daily_schema()
{
    kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{day * 1000};
    schema.columns = {{text("v"), kernel::column_type::int64, 0, {}}};
    return schema;
}

native_function timestamp_of(aggregation_type type)
{
    return {type, reserved::identifier::timestamp};
}

struct aggregating_statement
{
    test_node::cluster nodes;
    test_node::connected_handle handle{nodes};
    prerequest prepared;
    select_request request;
    intermediate_results results;

    explicit aggregating_statement(std::size_t count) : nodes{{.nodes = count}}
    {
        prepared.statement_kind = statement_kind::select;
        EXPECT_EQ((init_transaction{*handle, prepared}.execute()), yvo_e_ok);
        prepared.ranges = {{{0, 0}, {10 * day, 0}}};
        prepared.where_evaluation = evaluation_type::always_true;
        prepared.prewhere_evaluation = evaluation_type::always_true;
        prepared.aggregated = true;
    }

    void add_table(const std::string & name, std::vector<std::vector<std::int64_t>> seconds_per_node)
    {
        nodes.tables().put(name, daily_schema());
        merge_table(prepared.tables, make_alias(name), table_origin::from, make_alias(name));
        auto & info = prepared.tables.at(make_alias(name));
        info.table_columns.columns["v"] = {kernel::column_type::int64, 0, std::nullopt};
        info.table_columns.shard_size = day * 1000;
        info.table_columns.flags = 1;
        const kernel::column_info stamps{kernel::column_type::timestamp, ~kernel::ts_column_index{0},
                                         std::nullopt};
        info.native_functions.emplace(timestamp_of(aggregation_type::count), function_column{0, 0, stamps});
        for (std::size_t node = 0; node < seconds_per_node.size(); ++node) {
            std::vector<std::pair<std::int64_t, std::int64_t>> times;
            for (const auto second : seconds_per_node[node])
                times.emplace_back(second, 0);
            nodes.tables().set_timestamps(node, name, std::move(times));
        }
    }

    yvo_error_t run(std::uint64_t limit = 0)
    {
        results.initialize(prepared);
        request = test_support::select_request_of(prepared);
        request.max_rows = limit;
        return execute_select{*handle, request, results}.execute();
    }

    // The counts of the statement's only column, point by point.
    std::vector<std::uint64_t> counts() const
    {
        std::vector<std::uint64_t> out;
        EXPECT_EQ(results.native_columns.size(), 1u);
        if (results.native_columns.empty()) return out;
        for (const auto & [time, value] : results.native_columns.begin()->second->partial_results)
            out.push_back(std::get<aggregation::count_result>(value.as_variant()).count);
        return out;
    }

    // What the driver pushes to the nodes for the statement with a LIMIT of
    // `limit`; `ranges` the ranges the nodes would be asked to read.
    query_analysis analyse(std::uint64_t limit, time::interval_list & ranges)
    {
        results.initialize(prepared);
        request = test_support::select_request_of(prepared);
        request.max_rows = limit;
        ranges = prepared.ranges;
        return execute_select{*handle, request, results}.analyze_and_prepare_for_query(ranges);
    }

    // The same for HAVING `having`.
    query_analysis analyse_having(conditional_expression having, std::uint64_t limit)
    {
        prepared.having_evaluation = evaluation_type::evaluate;
        prepared.having = std::move(having);
        time::interval_list ranges;
        return analyse(limit, ranges);
    }

    // The same for HAVING `type`(v) > `bound`.
    query_analysis analyse_having(aggregation_type type, std::int64_t bound, std::uint64_t limit)
    {
        return analyse_having(
            make_condition(greater{},
                           make_condition(aggregation_op{type}, conditional_expression{identifier{"v"}}),
                           conditional_expression{bound}),
            limit);
    }

    // The earliest begin and the latest end any node was asked to read.
    std::pair<std::int64_t, std::int64_t> asked_span()
    {
        std::int64_t first = std::numeric_limits<std::int64_t>::max();
        std::int64_t last = std::numeric_limits<std::int64_t>::min();
        for (std::size_t node = 0; node < nodes.size(); ++node)
            for (const auto & asked : nodes.tables().aggregation_requests(node))
                for (const auto & [begin, end] : asked.intervals) {
                    first = std::min(first, begin.first);
                    last = std::max(last, end.first);
                }
        return {first, last};
    }
};

// One table, three nodes: one count, the sum of the nodes' counts.
TEST(execute_select_aggregation, partial_counts_of_every_node_merge)
{
    aggregating_statement statement{3};
    statement.add_table("t", {{day + 1, day + 2}, {2 * day}, {}});
    ASSERT_EQ(statement.run(), yvo_e_ok);
    EXPECT_EQ(statement.counts(), std::vector<std::uint64_t>{3});
    EXPECT_EQ(statement.results.scanned_point_count, 3u);
    EXPECT_TRUE(statement.results.raw_results.empty());
}

// Counts of 3 and 4 from two tables without GROUP BY $table meet in one
// group: one point 7; grouped by $table they stay two points.
TEST(execute_select_aggregation, tables_merge_unless_grouped_by_table)
{
    for (const bool by_table : {false, true}) {
        aggregating_statement statement{3};
        statement.add_table("t1", {{10, 20}, {30}});
        statement.add_table("t2", {{10}, {20, 30}, {40}});
        statement.prepared.group_by_table = by_table;
        ASSERT_EQ(statement.run(), yvo_e_ok) << by_table;
        auto counts = statement.counts();
        std::ranges::sort(counts);
        const std::vector<std::uint64_t> expected =
            by_table ? std::vector<std::uint64_t>{3, 4} : std::vector<std::uint64_t>{7};
        EXPECT_EQ(counts, expected) << by_table;
        EXPECT_EQ(statement.results.scanned_point_count, 7u) << by_table;
        if (!by_table) {
            ASSERT_EQ(statement.results.native_columns.size(), 1u);
            EXPECT_EQ(statement.results.native_columns.begin()->first.column.qualifier,
                      reserved::table::multitables.name);
        }
    }
}

// GROUP BY 1 day with LIMIT 3 over one range reads its first three days;
// with two ranges nothing is narrowed, as the first buckets may lie in
// either.
TEST(execute_select_aggregation, a_limit_over_days_reads_the_first_days_of_a_single_range)
{
    for (const bool two_ranges : {false, true}) {
        aggregating_statement statement{3};
        statement.add_table("t", {{day / 2, 5 * day}, {8 * day}});
        statement.prepared.group_duration.days = 1;
        if (two_ranges) statement.prepared.ranges.push_back({{20 * day, 0}, {30 * day, 0}});
        ASSERT_EQ(statement.run(3), yvo_e_ok) << two_ranges;
        const auto [first, last] = statement.asked_span();
        EXPECT_EQ(first, 0) << two_ranges;
        EXPECT_EQ(last, two_ranges ? 30 * day : 3 * day) << two_ranges;
        // The ranges of the statement stay as they are.
        EXPECT_EQ(statement.prepared.ranges.size(), two_ranges ? 2u : 1u);
    }
}

// The same limit, descending on the selected `$timestamp`: the last three
// days before the end of the range.
TEST(execute_select_aggregation, a_descending_limit_over_days_reads_the_last_days)
{
    aggregating_statement statement{1};
    statement.add_table("t", {{day / 2, 9 * day}});
    statement.prepared.group_duration.days = 1;
    statement.prepared.client_functions.emplace_back(reserved::identifier::timestamp);
    statement.prepared.order_by = {order_stmt{0, true}};
    ASSERT_EQ(statement.run(3), yvo_e_ok);
    const auto span = statement.asked_span();
    EXPECT_EQ(span.first, 7 * day);
    EXPECT_EQ(span.second, 10 * day);
}

// Without a range of its own a statement's buckets lie over its data: a
// LIMIT of three days reads the first three days from the estimated start of
// its table, or of its tables where their results merge, not from the epoch.
// Where that start is unknown, or where tables grouped by $table each keep
// their own buckets, nothing is narrowed.
TEST(execute_select_aggregation, a_limit_without_range_reads_the_first_days_of_the_data)
{
    constexpr std::int64_t end_of_time = 95'617'584'000;
    struct case_row
    {
        const char * what;
        std::vector<std::pair<std::string, std::int64_t>> tables; // name, estimated start (0: unknown)
        bool by_table;
        std::pair<std::int64_t, std::int64_t> asked;
    };
    const case_row cases[] = {
        {"one table", {{"t", 5 * day + 3600}}, false, {5 * day + 3600, 8 * day + 3600}},
        {"two tables merged", {{"t", 5 * day + 3600}, {"u", 2 * day}}, false, {2 * day, 5 * day}},
        {"start unknown", {{"t", 0}}, false, {0, end_of_time}},
        {"two tables grouped by $table", {{"t", 5 * day + 3600}, {"u", 2 * day}}, true, {0, end_of_time}},
    };
    for (const case_row & c : cases) {
        aggregating_statement statement{3};
        statement.prepared.ranges = {{{0, 0}, {end_of_time, 0}}};
        statement.prepared.group_duration.days = 1;
        statement.prepared.group_by_table = c.by_table;
        for (const auto & [name, start] : c.tables) {
            statement.add_table(name, {{start + 10}, {start + day}});
            if (start != 0) statement.prepared.table_extents[name].interval = {{start, 0}, {start + day, 1}};
        }
        ASSERT_EQ(statement.run(3), yvo_e_ok) << c.what;
        EXPECT_EQ(statement.asked_span(), c.asked) << c.what;
    }
}

// A LIMIT over buckets goes to the nodes with the HAVING, unless the HAVING
// reads a variance, deviation, skewness or kurtosis: nodes would decide it
// from their power sums, which may not hold the value, and drop buckets the
// client keeps once it has read their rows.
TEST(execute_select_aggregation, a_having_over_moments_is_not_sent_to_the_nodes)
{
    for (const aggregation_type type : {aggregation_type::max, aggregation_type::sample_variance,
                                        aggregation_type::population_stddev, aggregation_type::kurtosis}) {
        aggregating_statement statement{1};
        statement.add_table("t", {{10}});
        statement.prepared.group_duration.days = 1;
        const query_analysis analysis = statement.analyse_having(type, 1, 3);
        const bool sent = type == aggregation_type::max;
        EXPECT_EQ(analysis.max_rows, sent ? 3u : 0u) << static_cast<int>(type);
        EXPECT_EQ(analysis.condition, sent ? statement.prepared.having : conditional_expression{true})
            << static_cast<int>(type);
    }
}

// A node decides a HAVING on its own rows of a group: where a bucket's rows
// lie in several shards (and so on several nodes), a node would drop the
// bucket on its share and lose that share's other aggregates. The HAVING,
// and the limit with it, go to the nodes only where every bucket lies in one
// shard: a fixed width that divides the shard size, on a grid whose origin
// is a shard boundary, over one table (or tables grouped apart).
TEST(execute_select_aggregation, a_having_goes_to_the_nodes_only_where_no_bucket_spans_shards)
{
    struct case_row
    {
        const char * what;
        std::int64_t shard_seconds;
        time::duration bucket;
        std::int64_t origin_ns;
        std::size_t tables;
        bool by_table;
        bool sent;
    };
    time::duration hour{};
    hour.seconds = 3600;
    time::duration six_hours{};
    six_hours.seconds = 6 * 3600;
    time::duration seven_minutes{};
    seven_minutes.seconds = 420;
    time::duration one_day{};
    one_day.days = 1;
    time::duration one_month{};
    one_month.months = 1;
    const case_row cases[] = {
        {"hours in days", day, hour, 0, 1, false, true},
        {"a day in a day", day, one_day, 0, 1, false, true},
        {"days over hourly shards", 3600, one_day, 0, 1, false, false},
        {"6 h over hourly shards", 3600, six_hours, 0, 1, false, false},
        {"7 min, no divisor of an hour", 3600, seven_minutes, 0, 1, false, false},
        {"hours from an origin off the hour", day, hour, 60'000'000'000, 1, false, false},
        {"hours from an origin a day later", day, hour, day * 1'000'000'000, 1, false, true},
        {"months", day, one_month, 0, 1, false, false},
        {"two tables merged", day, hour, 0, 2, false, false},
        {"two tables grouped apart", day, hour, 0, 2, true, true},
    };
    for (const case_row & c : cases) {
        aggregating_statement statement{1};
        for (std::size_t t = 0; t < c.tables; ++t) {
            const std::string name = t == 0 ? "t" : "u";
            statement.add_table(name, {{10}});
            statement.prepared.tables.at(make_alias(name)).table_columns.shard_size =
                static_cast<std::uint64_t>(c.shard_seconds * 1000);
        }
        statement.prepared.group_duration = c.bucket;
        statement.prepared.group_by_table = c.by_table;
        statement.prepared.range_start = yvo::time::from_wide_ns(c.origin_ns);
        const query_analysis analysis = statement.analyse_having(aggregation_type::max, 5, 3);
        EXPECT_EQ(analysis.max_rows, c.sent ? 3u : 0u) << c.what;
        EXPECT_EQ(analysis.condition, c.sent ? statement.prepared.having : conditional_expression{true})
            << c.what;
    }
}

// LIMIT and OFFSET cut the finished buckets: where a bucket's row reads the
// buckets around it (INTERPOLATE fills an empty one from its neighbours, a
// window over the buckets reads the others), the nodes are asked for every
// bucket of the range and cut nothing, grouped by a key or not.
TEST(execute_select_aggregation, buckets_that_read_other_buckets_are_all_read)
{
    const expression count_of_times =
        make_unary(aggregation_op{aggregation_type::count}, expression{reserved::identifier::timestamp});
    struct case_row
    {
        const char * what;
        bool interpolated;
        std::optional<expression> item;
        bool keyed;
        std::int64_t asked_end;
        std::uint64_t max_rows;
    };
    const case_row cases[] = {
        {"plain buckets", false, std::nullopt, false, 3 * day, 0},
        {"INTERPOLATE", true, std::nullopt, false, 10 * day, 0},
        {"LAG over the buckets", false, make_binary(lag_op{}, count_of_times, expression{null_value{}}),
         false, 10 * day, 0},
        {"a window over the buckets", false, make_unary(window_op{aggregation_type::sum, {}}, count_of_times),
         false, 10 * day, 0},
        {"keyed buckets", false, std::nullopt, true, 10 * day, 3},
        {"a window over keyed buckets", false,
         make_unary(window_op{aggregation_type::max, {}}, count_of_times), true, 10 * day, 0},
    };
    for (const case_row & c : cases) {
        aggregating_statement statement{3};
        statement.add_table("t", {{day / 2, 5 * day}, {8 * day}});
        statement.prepared.group_duration.days = 1;
        statement.prepared.client_functions.emplace_back(reserved::identifier::timestamp);
        if (c.item) statement.prepared.client_functions.emplace_back(*c.item, "", c.item->print());
        if (c.interpolated) statement.prepared.interpolation = interpolation_spec{};
        if (c.keyed) statement.prepared.group_columns["t"].emplace(0, "v");
        time::interval_list ranges;
        const query_analysis analysis = statement.analyse(3, ranges);
        EXPECT_EQ(analysis.max_rows, c.max_rows) << c.what;
        ASSERT_EQ(ranges.size(), 1u) << c.what;
        EXPECT_EQ(ranges.front().end.tv_sec, c.asked_end) << c.what;
    }
}

// A HAVING over hourly buckets of one table, and whether it goes to the
// nodes with a LIMIT of 5.
struct having_case
{
    const char * what;
    conditional_expression having;
    bool sent;
};

void expect_having_sent(std::span<const having_case> cases)
{
    time::duration hour{};
    hour.seconds = 3600;
    for (const having_case & c : cases) {
        aggregating_statement statement{1};
        statement.add_table("t", {{10}});
        statement.prepared.group_duration = hour;
        const query_analysis analysis = statement.analyse_having(c.having, 5);
        EXPECT_EQ(analysis.max_rows, c.sent ? 5u : 0u) << c.what;
        EXPECT_EQ(analysis.condition, c.sent ? c.having : conditional_expression{true}) << c.what;
    }
}

// A HAVING that reads `$timestamp` beside the aggregations reads each
// bucket's start: the nodes would read the rows' own times, so neither the
// HAVING nor the limit goes to them, in any form of the time.
TEST(execute_select_aggregation, a_having_on_the_bucket_time_is_not_sent_to_the_nodes)
{
    const conditional_expression time{reserved::identifier::timestamp};
    const conditional_expression bound{yvo::timespec{3600, 0}};
    const conditional_expression max_of_v =
        make_condition(aggregation_op{aggregation_type::max}, conditional_expression{identifier{"v"}});
    const having_case cases[] = {
        {"an aggregation", make_condition(greater{}, max_of_v, conditional_expression{std::int64_t{5}}),
         true},
        {"the time", make_condition(less{}, time, bound), false},
        {"the local time", make_condition(less{}, make_condition(at_time_zone{"Europe/Paris"}, time), bound),
         false},
        {"the time and an aggregation",
         make_condition(and_{}, make_condition(greater{}, max_of_v, conditional_expression{std::int64_t{5}}),
                        make_condition(less{}, time, bound)),
         false},
        {"the time of the maximum", make_condition(less{}, make_condition(agg_timestamp{}, max_of_v), bound),
         true},
    };
    expect_having_sent(cases);
}

// A node drops the buckets its rows fail the HAVING on, and the client lays
// out every bucket it was not sent as an empty one: the HAVING goes to the
// nodes only where it keeps no empty bucket, or a bucket of rows would come
// back empty (`count(x) <= 0` kept 09:00, whose one row has an x).
TEST(execute_select_aggregation, a_having_that_may_keep_empty_buckets_is_not_sent_to_the_nodes)
{
    const auto of_v = [](aggregation_type type) {
        return make_condition(aggregation_op{type}, conditional_expression{identifier{"v"}});
    };
    const conditional_expression five{std::int64_t{5}};
    const conditional_expression max_above = make_condition(greater{}, of_v(aggregation_type::max), five);
    const conditional_expression count_at_most =
        make_condition(less_equal{}, of_v(aggregation_type::count), conditional_expression{std::int64_t{0}});
    const having_case cases[] = {
        {"a maximum above", max_above, true},
        {"a mean, the value first", make_condition(less{}, five, of_v(aggregation_type::arithmetic_mean)),
         true},
        {"a count of none", count_at_most, false},
        {"a sum",
         make_condition(equal{}, of_v(aggregation_type::sum), conditional_expression{std::int64_t{0}}),
         false},
        {"a maximum against NULL",
         make_condition(not_equal{}, of_v(aggregation_type::max), conditional_expression{}), false},
        {"a maximum that is NULL", make_condition(is_null{}, of_v(aggregation_type::max)), false},
        {"not a maximum below",
         make_condition(not_{}, make_condition(less_equal{}, of_v(aggregation_type::max), five)), false},
        {"a maximum and a count", make_condition(and_{}, count_at_most, max_above), true},
        {"a maximum or a count", make_condition(or_{}, max_above, count_at_most), false},
        {"a maximum or a minimum",
         make_condition(or_{}, max_above, make_condition(less{}, of_v(aggregation_type::min), five)), true},
    };
    expect_having_sent(cases);
}

TEST(execute_select_aggregation, a_node_failure_fails_the_statement)
{
    aggregating_statement statement{3};
    statement.add_table("t", {{10}, {20}, {30}});
    statement.nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes[1].table_failure_position = 0;
        f.nodes[1].table_failure = yvo_e_access_denied;
    });
    const yvo_error_t code = statement.run();
    EXPECT_TRUE(client::is_failure(code));
    EXPECT_EQ(code & 0xFFFF, yvo_e_access_denied & 0xFFFF) << std::hex << code;
    EXPECT_TRUE(statement.results.native_columns.empty());
}

} // namespace YVO_FILE_ID
