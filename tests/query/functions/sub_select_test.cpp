#include "query/functions/sub_select_columns.hpp"

#include "client/push/ts_batch_push.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/statement/init_transaction.hpp"

#include "../support/prepared_select.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using namespace yvo::query::test_support;
template <typename T> using storage = yvo::detail::result_column_storage<T>;

constexpr std::int64_t hour = 3600;

boost::asio::const_buffer bytes_of(std::string_view value)
{
    return {value.data(), value.size()};
}

// u holds a double x at 0 s, 10 s, ..., 90 s with the values 0 to 9, on the
// nodes; t's rows are made by hand as the mapping would hand them over.
struct sub_select_cluster
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    prerequest prepared;
    intermediate_results results;
    client_function_columns output;

    sub_select_cluster()
    {
        kernel::ts_root schema;
        schema.shard_size = std::chrono::milliseconds{24 * hour * 1000};
        schema.columns = {{bytes_of("x"), kernel::column_type::double_, 0, {}}};
        nodes.tables().put("u", schema);
        std::vector<yvo_timespec_t> times;
        std::vector<double> values;
        for (int i = 0; i < 10; ++i) {
            times.push_back({10 * i, 0});
            values.push_back(i);
        }
        const yvo_exp_batch_push_column_t columns[] = {{"x", yvo_ts_column_double, values.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "u";
        table.data = {times.size(), 1, times.data(), columns};
        EXPECT_EQ(client::ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr),
                  yvo_e_ok);

        add_table(prepared, "t", {{"b", kernel::column_type::timestamp}});
        add_table(prepared, "u", {{"x", kernel::column_type::double_}});
        EXPECT_EQ((init_transaction{*handle, prepared}.execute()), yvo_e_ok);
        results.initialize(prepared);
    }

    // The select list: the column b, then the sub-select.
    void select(sub_select query)
    {
        prepared.client_functions.clear();
        prepared.client_functions.emplace_back(identifier{"b"});
        prepared.client_functions.emplace_back(
            expression{variant::recursive_wrapper<sub_select>{std::move(query)}}, "", "sub");
    }

    // Key t with the column b at the given row times.
    void rows(const std::vector<yvo::timespec> & begins, const std::string & key = "t")
    {
        auto column = std::make_shared<timestamped_column>(yvo_query_result_timestamp);
        for (const auto & begin : begins)
            std::get<storage<yvo::timespec>>(column->storage).push_back(begin, begin);
        output[key].push_back({prepared.client_functions.front(), column});
    }

    yvo_error_t run() { return append_sub_select_columns(results, *handle, prepared.token, output); }

    // The ranges node 0 was last asked for.
    std::vector<std::pair<std::int64_t, std::int64_t>> last_ranges()
    {
        const auto asked = nodes.tables().aggregation_requests(0);
        EXPECT_FALSE(asked.empty());
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
        if (asked.empty()) return ranges;
        for (const auto & [from, to] : asked.back().intervals)
            ranges.emplace_back(from.first, to.first);
        return ranges;
    }

    std::vector<double> values(const std::string & key = "t") const
    {
        const auto & column = output.at(key).back().column;
        const auto & s = std::get<storage<double>>(column->storage);
        return {s.values.begin(), s.values.end()};
    }
};

sub_select max_of_x(std::variant<identifier, yvo::timespec> begin,
                    std::variant<identifier, yvo::timespec, time::duration> end)
{
    return {native_function{aggregation_type::max, identifier{"x"}}, "u", std::move(begin), std::move(end)};
}

TEST(sub_select, fixed_ranges_are_swapped_when_reversed)
{
    sub_select_cluster c;
    c.select(max_of_x(yvo::timespec{20, 0}, yvo::timespec{10, 0}));
    c.rows({{0, 0}, {1, 0}, {2, 0}});
    ASSERT_EQ(c.run(), yvo_e_ok);
    EXPECT_EQ(c.last_ranges(), (std::vector<std::pair<std::int64_t, std::int64_t>>(3, {10, 20})));
    ASSERT_EQ(c.output.at("t").size(), 2u);
    EXPECT_EQ(c.output.at("t").back().column->value_type, yvo_query_result_double);
    EXPECT_EQ(c.values(), (std::vector<double>{1, 1, 1}));
}

TEST(sub_select, ranges_ending_at_an_offset_add_every_unit)
{
    sub_select_cluster c;
    c.select(max_of_x(identifier{"b"}, time::duration{0, 0, 0, 35, 0}));
    c.rows({{0, 0}, {40, 0}, {100, 0}});
    ASSERT_EQ(c.run(), yvo_e_ok);
    EXPECT_EQ(c.last_ranges(),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 35}, {40, 75}, {100, 135}}));
    const auto maxima = c.values();
    EXPECT_EQ(maxima[0], 3.0);
    EXPECT_EQ(maxima[1], 7.0);
    EXPECT_TRUE(std::isnan(maxima[2]));

    sub_select_cluster hours;
    hours.select(max_of_x(identifier{"b"}, time::duration{0, 0, 0, hour, 0}));
    hours.rows({{5, 0}});
    ASSERT_EQ(hours.run(), yvo_e_ok);
    EXPECT_EQ(hours.last_ranges(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{5, 5 + hour}}));

    // A day and 12 hours: 36 hours, not the day alone.
    sub_select_cluster mixed;
    mixed.select(max_of_x(identifier{"b"}, time::duration{0, 0, 1, 12 * hour, 0}));
    mixed.rows({{5, 0}});
    ASSERT_EQ(mixed.run(), yvo_e_ok);
    EXPECT_EQ(mixed.last_ranges(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{5, 5 + 36 * hour}}));
}

TEST(sub_select, keys_without_rows_get_nothing)
{
    sub_select_cluster c;
    c.select(max_of_x(yvo::timespec{0, 0}, yvo::timespec{100, 0}));
    c.rows({});
    c.rows({{1, 0}}, "v");
    ASSERT_EQ(c.run(), yvo_e_ok);
    EXPECT_EQ(c.output.at("t").size(), 1u);
    EXPECT_EQ(c.values("v"), (std::vector<double>{9}));
}

TEST(sub_select, refusals)
{
    {
        // The range column holds no timestamps.
        sub_select_cluster c;
        c.select(max_of_x(identifier{"b"}, yvo::timespec{10, 0}));
        auto numbers = std::make_shared<timestamped_column>(yvo_query_result_int64);
        std::get<storage<std::int64_t>>(numbers->storage).push_back({1, 0}, 1);
        c.output["t"].push_back({c.prepared.client_functions.front(), numbers});
        EXPECT_EQ(c.run(), yvo_e_invalid_query);
    }
    {
        // The range column is not among the key's columns.
        sub_select_cluster c;
        c.select(max_of_x(identifier{"nope"}, yvo::timespec{10, 0}));
        c.rows({{1, 0}});
        EXPECT_EQ(c.run(), yvo_e_invalid_query);
    }
    {
        // A sub-select inside another expression.
        sub_select_cluster c;
        c.select(max_of_x(yvo::timespec{0, 0}, yvo::timespec{10, 0}));
        auto & item = c.prepared.client_functions.back();
        item.expression = make_binary(plus{}, expression{std::int64_t{1}}, item.expression);
        c.rows({{1, 0}});
        EXPECT_EQ(c.run(), yvo_e_invalid_query);
    }
    {
        // The statement thinks x is int64; the table says double.
        sub_select_cluster c;
        c.prepared.tables.at(make_alias("u")).table_columns.columns.at("x").type = kernel::column_type::int64;
        c.select(max_of_x(yvo::timespec{0, 0}, yvo::timespec{10, 0}));
        c.rows({{1, 0}});
        EXPECT_EQ(c.run(), yvo_e_incompatible_type);
    }
    {
        sub_select_cluster c;
        c.select(
            {native_function{aggregation_type::max, identifier{"y"}}, "u", yvo::timespec{}, yvo::timespec{}});
        c.rows({{1, 0}});
        EXPECT_EQ(c.run(), yvo_e_internal_local);
        c.select(
            {native_function{aggregation_type::max, identifier{"x"}}, "w", yvo::timespec{}, yvo::timespec{}});
        EXPECT_EQ(c.run(), yvo_e_internal_local);
    }
}

} // namespace YVO_FILE_ID
