// SELECT end to end against three loopback test nodes: rows pushed over
// three daily shards come back through the query entry complete, in time
// order, value for value, and aggregates equal the same computed over the
// pushed arrays.

#include "client/push/ts_batch_push.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/runner/query_entry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;

constexpr std::size_t row_count = 10'000;
constexpr std::int64_t day = 86'400;
constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01

struct pushed_table
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    std::vector<yvo_timespec_t> times;
    std::vector<double> xs;
    std::vector<std::int64_t> is;
    std::vector<std::string> texts;

    pushed_table()
    {
        kernel::ts_root schema;
        schema.shard_size = std::chrono::milliseconds{day * 1000};
        schema.columns = {{name("x"), kernel::column_type::double_, 0, {}},
                          {name("i"), kernel::column_type::int64, 1, {}},
                          {name("s"), kernel::column_type::string, 2, {}}};
        nodes.tables().put("t", schema);
        // Three days, rows a little over 25 s apart, some sharing a nanosecond-less second.
        for (std::size_t r = 0; r < row_count; ++r) {
            const std::int64_t ns = static_cast<std::int64_t>(r) * (3 * day * 1'000'000'000 / row_count);
            times.push_back({first_second + ns / 1'000'000'000, ns % 1'000'000'000});
            xs.push_back(static_cast<double>(r) * 0.25 - 100);
            is.push_back(static_cast<std::int64_t>(r * 7) - 30'000);
            texts.push_back("s" + std::to_string(r % 97));
        }
        std::vector<yvo_string_t> strings;
        for (const auto & text : texts)
            strings.push_back({text.data(), text.size()});
        const yvo_exp_batch_push_column_t columns[] = {{"x", yvo_ts_column_double, xs.data()},
                                                       {"i", yvo_ts_column_int64, is.data()},
                                                       {"s", yvo_ts_column_string, strings.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {row_count, 3, times.data(), columns};
        EXPECT_EQ(client::ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr),
                  yvo_e_ok);
    }

    static boost::asio::const_buffer name(std::string_view text) { return {text.data(), text.size()}; }

    // The result, released when the test ends.
    struct owned_result
    {
        client::node_client_base & handle;
        yvo_query_result_t * result = nullptr;
        ~owned_result()
        {
            if (result != nullptr) handle.objects().release(result);
        }
    };
};

double double_of(const yvo_point_result_t & cell)
{
    double value = 0;
    std::memcpy(&value, &cell.payload[0], sizeof value);
    return value;
}

TEST(select_rows, every_row_back_in_time_order_from_three_nodes)
{
    pushed_table t;
    pushed_table::owned_result out{*t.handle};
    ASSERT_EQ(query::parse_and_run_query(
                  *t.handle, slice{std::string_view{"SELECT $timestamp, x, i, s FROM t"}}, &out.result),
              yvo_e_ok);
    ASSERT_NE(out.result, nullptr);
    ASSERT_EQ(out.result->column_count, 4u);
    EXPECT_EQ(std::string(out.result->column_names[0].data), "$timestamp");
    EXPECT_EQ(std::string(out.result->column_names[3].data), "s");
    ASSERT_EQ(out.result->row_count, row_count);
    for (std::size_t r = 0; r < row_count; ++r) {
        const yvo_point_result_t * row = out.result->rows[r];
        ASSERT_EQ(row[0].type, yvo_query_result_timestamp) << r;
        EXPECT_EQ(static_cast<std::int64_t>(row[0].payload[0]), t.times[r].tv_sec) << r;
        EXPECT_EQ(static_cast<std::int64_t>(row[0].payload[1]), t.times[r].tv_nsec) << r;
        ASSERT_EQ(row[1].type, yvo_query_result_double) << r;
        EXPECT_EQ(double_of(row[1]), t.xs[r]) << r;
        ASSERT_EQ(row[2].type, yvo_query_result_int64) << r;
        EXPECT_EQ(static_cast<std::int64_t>(row[2].payload[0]), t.is[r]) << r;
        ASSERT_EQ(row[3].type, yvo_query_result_string) << r;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(row[3].payload[0]), row[3].payload[1]),
                  t.texts[r])
            << r;
    }
}

TEST(select_rows, aggregates_equal_those_of_the_pushed_arrays)
{
    pushed_table t;
    pushed_table::owned_result out{*t.handle};
    ASSERT_EQ(query::parse_and_run_query(
                  *t.handle, slice{std::string_view{"SELECT count(x), sum(i), min(x), max(x) FROM t"}},
                  &out.result),
              yvo_e_ok);
    ASSERT_NE(out.result, nullptr);
    ASSERT_EQ(out.result->row_count, 1u);
    const yvo_point_result_t * row = out.result->rows[0];
    std::int64_t sum = 0;
    for (const auto value : t.is)
        sum += value;
    EXPECT_EQ(row[0].payload[0], row_count);
    EXPECT_EQ(static_cast<std::int64_t>(row[1].payload[0]), sum);
    EXPECT_EQ(double_of(row[2]), *std::min_element(t.xs.begin(), t.xs.end()));
    EXPECT_EQ(double_of(row[3]), *std::max_element(t.xs.begin(), t.xs.end()));
}

// Runs the statement through the query entry; its table is left in `out`.
::testing::AssertionResult ran(pushed_table & t, pushed_table::owned_result & out, std::string_view text)
{
    const yvo_error_t code = query::parse_and_run_query(*t.handle, slice{text}, &out.result);
    if (code != yvo_e_ok) return ::testing::AssertionFailure() << std::hex << code << " for " << text;
    if (out.result == nullptr) return ::testing::AssertionFailure() << "no table for " << text;
    return ::testing::AssertionSuccess();
}

TEST(select_rows, operators_over_columns_equal_the_same_over_the_pushed_arrays)
{
    pushed_table t;
    pushed_table::owned_result out{*t.handle};
    ASSERT_TRUE(ran(t, out, "SELECT x + i, i % 7, x > 0 FROM t"));
    ASSERT_EQ(out.result->column_count, 3u);
    ASSERT_EQ(out.result->row_count, row_count);
    for (std::size_t r = 0; r < row_count; ++r) {
        const yvo_point_result_t * row = out.result->rows[r];
        ASSERT_EQ(row[0].type, yvo_query_result_double) << r;
        EXPECT_EQ(double_of(row[0]), t.xs[r] + static_cast<double>(t.is[r])) << r;
        ASSERT_EQ(row[1].type, yvo_query_result_int64) << r;
        EXPECT_EQ(static_cast<std::int64_t>(row[1].payload[0]), t.is[r] % 7) << r;
        EXPECT_EQ(static_cast<std::int64_t>(row[2].payload[0]), t.xs[r] > 0 ? 1 : 0) << r;
    }
}

TEST(select_rows, having_keeps_the_buckets_whose_aggregate_it_selects)
{
    pushed_table t;
    std::vector<std::int64_t> day_sums(3, 0);
    for (std::size_t r = 0; r < row_count; ++r)
        day_sums[(t.times[r].tv_sec - first_second) / day] += t.is[r];
    pushed_table::owned_result out{*t.handle};
    ASSERT_TRUE(ran(
        t, out, "SELECT $timestamp, sum(i) FROM t IN RANGE(2024-01-01, +3d) GROUP BY 1d HAVING sum(i) > 0"));
    std::vector<std::int64_t> expected;
    for (const auto s : day_sums)
        if (s > 0) expected.push_back(s);
    ASSERT_EQ(out.result->row_count, expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r)
        EXPECT_EQ(static_cast<std::int64_t>(out.result->rows[r][1].payload[0]), expected[r]) << r;
}

// An aggregation of a computed argument is grouped on the client: with no
// GROUP BY, one row for the whole table.
TEST(select_rows, an_aggregation_of_a_computed_argument_covers_every_row)
{
    pushed_table t;
    pushed_table::owned_result out{*t.handle};
    ASSERT_TRUE(ran(t, out, "SELECT sum(x * 2) FROM t"));
    ASSERT_EQ(out.result->column_count, 1u);
    ASSERT_EQ(out.result->row_count, 1u);
    double sum = 0;
    for (const double x : t.xs)
        sum += x;
    ASSERT_EQ(out.result->rows[0][0].type, yvo_query_result_double);
    EXPECT_EQ(double_of(out.result->rows[0][0]), 2 * sum);
}

TEST(select_rows, client_grouping_by_a_key_column_equals_a_loop_over_the_pushed_rows)
{
    pushed_table t;
    std::map<std::string, double> expected;
    for (std::size_t r = 0; r < row_count; ++r)
        expected[t.texts[r]] += t.xs[r] * 2;
    pushed_table::owned_result out{*t.handle};
    ASSERT_TRUE(ran(t, out, "SELECT s, sum(x * 2) FROM t GROUP BY s"));
    ASSERT_EQ(out.result->column_count, 2u);
    ASSERT_EQ(out.result->row_count, expected.size());
    std::map<std::string, double> got;
    for (std::size_t r = 0; r < out.result->row_count; ++r) {
        const yvo_point_result_t * row = out.result->rows[r];
        ASSERT_EQ(row[0].type, yvo_query_result_string) << r;
        ASSERT_EQ(row[1].type, yvo_query_result_double) << r;
        got[std::string(reinterpret_cast<const char *>(row[0].payload[0]), row[0].payload[1])] =
            double_of(row[1]);
    }
    EXPECT_EQ(got, expected);
}

// HAVING over the same computed aggregation reads the grouped hidden column.
TEST(select_rows, client_grouping_by_time_keeps_the_buckets_having_selects)
{
    pushed_table t;
    std::vector<double> day_sums(3, 0);
    for (std::size_t r = 0; r < row_count; ++r)
        day_sums[(t.times[r].tv_sec - first_second) / day] += t.xs[r] * 2;
    pushed_table::owned_result out{*t.handle};
    ASSERT_TRUE(ran(t, out,
                    "SELECT $timestamp, sum(x * 2) FROM t IN RANGE(2024-01-01, +3d) GROUP BY 1d "
                    "HAVING sum(x * 2) > 5000000"));
    std::vector<double> kept;
    for (const double s : day_sums)
        if (s > 5'000'000) kept.push_back(s);
    ASSERT_GT(kept.size(), 0u);
    ASSERT_LT(kept.size(), day_sums.size());
    ASSERT_EQ(out.result->row_count, kept.size());
    for (std::size_t r = 0; r < kept.size(); ++r)
        EXPECT_EQ(double_of(out.result->rows[r][1]), kept[r]) << r;
}

} // namespace YVO_FILE_ID
