// Grouped aggregations through the SELECT driver, answered by the test
// nodes from the rows pushed into them: one entry per shard without
// grouping, buckets laid from the GROUP BY origin, and group keys of every
// kind (byte string, double, int64, timestamp, values tuple).

#include "query/select/execute_select.hpp"

#include "client/push/ts_batch_push.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/statement/init_transaction.hpp"
#include "query/support/select_request_of.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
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

const kernel::column_info v_column{kernel::column_type::int64, 0, std::nullopt};
const kernel::column_info d_column{kernel::column_type::double_, 1, std::nullopt};
const kernel::column_info s_column{kernel::column_type::string, 2, std::nullopt};
const kernel::column_info w_column{kernel::column_type::timestamp, 3, std::nullopt};

native_function of(aggregation_type type, const char * column)
{
    return {type, identifier{"t", column}};
}

// A point's value as text, whatever kind its column holds.
std::string printed(const aggregation::partial_result & value)
{
    if (const auto * p = std::get_if<data_point<std::int64_t>>(&value.as_variant()))
        return std::to_string(p->value);
    if (const auto * p = std::get_if<data_point<double>>(&value.as_variant()))
        return fmt::format("{}", p->value);
    if (const auto * p = std::get_if<data_point<yvo::timespec>>(&value.as_variant()))
        return fmt::format("{}s", p->value.tv_sec);
    if (const auto * p = std::get_if<data_point<shared_buffer>>(&value.as_variant()))
        return p->value ? std::string{reinterpret_cast<const char *>(p->value->data()), p->value->size()}
                        : std::string{};
    if (const auto * p = std::get_if<data_point<aggregation::string_result>>(&value.as_variant()))
        return p->value.value ? std::string{reinterpret_cast<const char *>(p->value.value->data()),
                                            p->value.value->size()}
                              : std::string{};
    if (const auto * c = std::get_if<aggregation::count_result>(&value.as_variant()))
        return std::to_string(c->count);
    return "?";
}

struct grouped_statement
{
    test_node::cluster nodes{{.nodes = 2}};
    test_node::connected_handle handle{nodes};
    prerequest prepared;
    select_request request;
    intermediate_results results;

    grouped_statement()
    {
        prepared.statement_kind = statement_kind::select;
        EXPECT_EQ((init_transaction{*handle, prepared}.execute()), yvo_e_ok);
        prepared.ranges = {{{0, 0}, {10'000, 0}}};
        prepared.where_evaluation = evaluation_type::always_true;
        prepared.prewhere_evaluation = evaluation_type::always_true;
        prepared.aggregated = true;

        kernel::ts_root schema;
        schema.shard_size = std::chrono::milliseconds{hour * 1000};
        schema.columns = {{text("v"), kernel::column_type::int64, 0, {}},
                          {text("d"), kernel::column_type::double_, 1, {}},
                          {text("s"), kernel::column_type::string, 2, {}},
                          {text("w"), kernel::column_type::timestamp, 3, {}}};
        nodes.tables().put("t", schema);
        merge_table(prepared.tables, make_alias("t"), table_origin::from, make_alias("t"));
        auto & info = prepared.tables.at(make_alias("t"));
        info.table_columns.columns = {{"v", v_column}, {"d", d_column}, {"s", s_column}, {"w", w_column}};
        info.table_columns.shard_size = hour * 1000;
        info.table_columns.flags = 1;
        info.native_functions.emplace(of(aggregation_type::count, "v"), function_column{0, 0, v_column});
        push();
    }

    // Two rows in the first hour's shard, two in the second's.
    void push()
    {
        std::vector<yvo_timespec_t> times{{100, 0}, {200, 0}, {4000, 0}, {4100, 0}};
        std::vector<std::int64_t> v{1, 1, 2, 1};
        std::vector<double> d{1.5, 1.5, 2.5, 1.5};
        std::vector<yvo_string_t> s{{"a", 1}, {"a", 1}, {"b", 1}, {"a", 1}};
        std::vector<yvo_timespec_t> w{{10, 0}, {10, 0}, {20, 0}, {10, 0}};
        const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, v.data()},
                                                       {"d", yvo_ts_column_double, d.data()},
                                                       {"s", yvo_ts_column_string, s.data()},
                                                       {"w", yvo_ts_column_timestamp, w.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {times.size(), 4, times.data(), columns};
        EXPECT_EQ(client::ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr),
                  yvo_e_ok);
    }

    // GROUP BY the columns, each also selected as a plain column.
    void group_by(const std::vector<std::pair<const char *, kernel::column_info>> & columns)
    {
        auto & info = prepared.tables.at(make_alias("t"));
        std::uint64_t position = 1;
        for (const auto & [name, column] : columns) {
            prepared.group_columns["t"].emplace(column.index, name);
            info.native_functions.emplace(of(aggregation_type::none, name),
                                          function_column{position++, 0, column});
        }
    }

    yvo_error_t run()
    {
        results.initialize(prepared);
        request = test_support::select_request_of(prepared);
        return execute_select{*handle, request, results}.execute();
    }

    // Per entry, in the column's order: "key values = count".
    std::vector<std::string> groups(std::initializer_list<const char *> keys) const
    {
        std::vector<std::string> out;
        const auto & counts = *results.native_columns.at(of(aggregation_type::count, "v"));
        for (const auto & [time, value] : counts.partial_results)
            out.push_back("= " + printed(value));
        for (const char * key : keys) {
            const auto & column = *results.native_columns.at(of(aggregation_type::none, key));
            EXPECT_EQ(column.partial_results.size(), out.size()) << key;
            std::size_t i = 0;
            for (const auto & [time, value] : column.partial_results) {
                if (i == out.size()) break;
                out[i] = printed(value) + " " + out[i];
                ++i;
            }
        }
        std::ranges::sort(out);
        return out;
    }
};

// Without grouping each shard is an entry of its own, keyed by its start.
// The nodes answer an entry per shard; without grouping they fold into one.
TEST(execute_select_groups, one_entry_without_grouping)
{
    grouped_statement statement;
    ASSERT_EQ(statement.run(), yvo_e_ok);
    const auto & counts = *statement.results.native_columns.at(of(aggregation_type::count, "v"));
    std::vector<std::pair<std::int64_t, std::string>> entries;
    for (const auto & [time, value] : counts.partial_results)
        entries.emplace_back(time.tv_sec, printed(value));
    EXPECT_EQ(entries, (std::vector<std::pair<std::int64_t, std::string>>{
                           {std::numeric_limits<std::int64_t>::min(), "4"}}));
    EXPECT_EQ(statement.results.scanned_point_count, 4u);
}

// Buckets of an hour through the origin 00:30: the rows at 100 s and 200 s
// fall in the bucket from -00:30, those at 4000 s and 4100 s in the one from
// 00:30; the nodes are told the origin.
TEST(execute_select_groups, buckets_run_through_the_origin)
{
    grouped_statement statement;
    statement.prepared.group_duration.seconds = hour;
    statement.prepared.range_start = {hour / 2, 0};
    ASSERT_EQ(statement.run(), yvo_e_ok);
    const auto & counts = *statement.results.native_columns.at(of(aggregation_type::count, "v"));
    std::vector<std::pair<std::int64_t, std::string>> entries;
    for (const auto & [time, value] : counts.partial_results)
        entries.emplace_back(time.tv_sec, printed(value));
    EXPECT_EQ(entries,
              (std::vector<std::pair<std::int64_t, std::string>>{{-hour / 2, "2"}, {hour / 2, "2"}}));
    for (std::size_t node = 0; node < statement.nodes.size(); ++node)
        for (const auto & asked : statement.nodes.tables().aggregation_requests(node)) {
            EXPECT_EQ(asked.query_time, hour / 2 * 1'000'000'000);
            EXPECT_EQ(asked.bucket.seconds, hour);
        }
}

TEST(execute_select_groups, group_keys_of_every_kind)
{
    struct key_case
    {
        const char * what;
        std::vector<std::pair<const char *, kernel::column_info>> columns;
        std::vector<std::string> expected;
    };
    // The nodes answer per shard: the first hour holds two rows of the first
    // group, the second one row of each; the group's entries of both shards
    // are one group.
    const std::vector<key_case> cases{
        {"byte string", {{"s", s_column}}, {"a = 3", "b = 1"}},
        {"double", {{"d", d_column}}, {"1.5 = 3", "2.5 = 1"}},
        {"int64", {{"v", v_column}}, {"1 = 3", "2 = 1"}},
        {"timestamp", {{"w", w_column}}, {"10s = 3", "20s = 1"}},
        {"values tuple", {{"v", v_column}, {"s", s_column}}, {"a 1 = 3", "b 2 = 1"}},
    };
    for (const auto & c : cases) {
        grouped_statement statement;
        statement.group_by(c.columns);
        ASSERT_EQ(statement.run(), yvo_e_ok) << c.what;
        std::vector<const char *> keys;
        for (const auto & [name, column] : c.columns)
            keys.push_back(name);
        std::vector<std::string> got;
        if (keys.size() == 1)
            got = statement.groups({keys[0]});
        else
            got = statement.groups({keys[0], keys[1]});
        EXPECT_EQ(got, c.expected) << c.what;
        for (std::size_t node = 0; node < statement.nodes.size(); ++node)
            for (const auto & asked : statement.nodes.tables().aggregation_requests(node))
                EXPECT_EQ(asked.key_columns.size(), c.columns.size()) << c.what;
    }
}

} // namespace YVO_FILE_ID
