// Several tables in one FROM, end to end against three loopback test nodes:
// an aggregation over them is one aggregation over all their rows, its time
// buckets span every table of the statement, a LIMIT takes the first of
// those buckets, and grouped by `$timestamp` each row time of either table
// is one row, a count over no value there being 0. Expected values are
// loops over the pushed arrays.

#include "client/push/ts_batch_push.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/runner/query_entry.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;

constexpr std::int64_t hour = 3'600;
constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01

// One column's rows of one table.
struct pushed_rows
{
    std::string table;
    std::string column;
    std::vector<yvo_timespec_t> times;
    std::vector<double> values;
};

// a: p every 10 min from 03:00 to 07:50, hourly shards. b: q every 20 min
// from 01:00 to 10:40, hourly shards; it starts before a and ends after it,
// and shares a's row times from 03:00 to 07:40. c: p, five rows of one
// daily shard on the next day.
struct three_tables
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    pushed_rows a{"a", "p", {}, {}};
    pushed_rows b{"b", "q", {}, {}};
    pushed_rows c{"c", "p", {}, {}};

    three_tables()
    {
        for (std::int64_t k = 0; k < 30; ++k) {
            a.times.push_back({first_second + 3 * hour + k * 600, 0});
            a.values.push_back(static_cast<double>(k) * 1.5 - 7);
            b.times.push_back({first_second + hour + k * 1200, 0});
            b.values.push_back(static_cast<double>(k % 7));
        }
        for (std::int64_t k = 0; k < 5; ++k) {
            c.times.push_back({first_second + 24 * hour + 5 + k * 60, 0});
            c.values.push_back(100.0 + static_cast<double>(k));
        }
        push(a, hour);
        push(b, hour);
        push(c, 24 * hour);
    }

    void push(pushed_rows & rows, std::int64_t shard_seconds)
    {
        kernel::ts_root schema;
        schema.shard_size = std::chrono::milliseconds{shard_seconds * 1000};
        schema.columns = {{boost::asio::const_buffer{rows.column.data(), rows.column.size()},
                           kernel::column_type::double_,
                           0,
                           {}}};
        nodes.tables().put(rows.table, schema);
        const yvo_exp_batch_push_column_t columns[] = {
            {rows.column.c_str(), yvo_ts_column_double, rows.values.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = rows.table.c_str();
        table.data = {rows.times.size(), 1, rows.times.data(), columns};
        EXPECT_EQ(client::ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr),
                  yvo_e_ok);
    }
};

struct owned_result
{
    client::node_client_base & handle;
    yvo_query_result_t * result = nullptr;
    ~owned_result()
    {
        if (result != nullptr) handle.objects().release(result);
    }
};

::testing::AssertionResult ran(three_tables & t, owned_result & out, std::string_view text)
{
    const yvo_error_t code = query::parse_and_run_query(*t.handle, slice{text}, &out.result);
    if (code != yvo_e_ok) return ::testing::AssertionFailure() << std::hex << code << " for " << text;
    if (out.result == nullptr) return ::testing::AssertionFailure() << "no table for " << text;
    return ::testing::AssertionSuccess();
}

double double_of(const yvo_point_result_t & cell)
{
    double value = 0;
    std::memcpy(&value, &cell.payload[0], sizeof value);
    return value;
}

std::int64_t seconds_of(const yvo_point_result_t & cell)
{
    return static_cast<std::int64_t>(cell.payload[0]);
}

TEST(several_tables, an_aggregation_over_them_is_one_over_all_their_rows)
{
    three_tables t;
    // c's rows lie in one shard, a's in five; b has no p.
    std::uint64_t count = 0;
    double sum = 0;
    for (const auto * rows : {&t.a, &t.c})
        for (const double p : rows->values) {
            ++count;
            sum += p;
        }
    owned_result out{*t.handle};
    ASSERT_TRUE(ran(t, out, "SELECT count(p), sum(p), max(p) FROM a, b, c"));
    ASSERT_EQ(out.result->row_count, 1u);
    const yvo_point_result_t * row = out.result->rows[0];
    EXPECT_EQ(row[0].payload[0], count);
    EXPECT_DOUBLE_EQ(double_of(row[1]), sum);
    EXPECT_EQ(double_of(row[2]), 104.0);
}

// The hourly buckets run over b's span, the span of every table, although
// only a has a p: count 0 and no sum where a has no row.
TEST(several_tables, time_buckets_span_every_table_and_a_limit_takes_the_first)
{
    three_tables t;
    std::map<std::int64_t, std::pair<std::uint64_t, double>> by_hour;
    for (std::int64_t h = 1; h <= 10; ++h)
        by_hour[first_second + h * hour] = {0, 0.0};
    for (std::size_t r = 0; r < t.a.times.size(); ++r) {
        auto & [count, sum] = by_hour[t.a.times[r].tv_sec / hour * hour];
        ++count;
        sum += t.a.values[r];
    }
    for (const std::size_t limit : {std::size_t{0}, std::size_t{3}}) {
        owned_result out{*t.handle};
        const std::string text = "SELECT $timestamp, count(p), sum(p) FROM a, b GROUP BY 1h" +
                                 (limit == 0 ? std::string{} : " LIMIT " + std::to_string(limit));
        ASSERT_TRUE(ran(t, out, text));
        ASSERT_EQ(out.result->row_count, limit == 0 ? by_hour.size() : limit) << text;
        auto expected = by_hour.begin();
        for (std::size_t r = 0; r < out.result->row_count; ++r, ++expected) {
            const yvo_point_result_t * row = out.result->rows[r];
            EXPECT_EQ(seconds_of(row[0]), expected->first) << text << " " << r;
            EXPECT_EQ(row[1].payload[0], expected->second.first) << text << " " << r;
            if (expected->second.first == 0)
                EXPECT_EQ(row[2].type, yvo_query_result_none) << text << " " << r;
            else
                EXPECT_DOUBLE_EQ(double_of(row[2]), expected->second.second) << text << " " << r;
        }
    }
}

TEST(several_tables, grouped_by_row_time_each_time_of_either_table_is_one_row)
{
    three_tables t;
    std::map<std::int64_t, std::pair<std::uint64_t, std::uint64_t>> by_time;
    for (const auto & time : t.a.times)
        ++by_time[time.tv_sec].first;
    for (const auto & time : t.b.times)
        ++by_time[time.tv_sec].second;
    ASSERT_LT(by_time.size(), t.a.times.size() + t.b.times.size());
    owned_result out{*t.handle};
    ASSERT_TRUE(ran(t, out, "SELECT $timestamp, count(p), count(q) FROM a, b GROUP BY $timestamp"));
    ASSERT_EQ(out.result->row_count, by_time.size());
    auto expected = by_time.begin();
    for (std::size_t r = 0; r < out.result->row_count; ++r, ++expected) {
        const yvo_point_result_t * row = out.result->rows[r];
        EXPECT_EQ(seconds_of(row[0]), expected->first) << r;
        EXPECT_EQ(row[1].payload[0], expected->second.first) << r;
        EXPECT_EQ(row[2].payload[0], expected->second.second) << r;
    }
}

} // namespace YVO_FILE_ID
