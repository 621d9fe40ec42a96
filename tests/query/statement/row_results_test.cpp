#include "query/statement/row_results.hpp"

#include "errors/api_exception.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/prerequest.hpp"
#include "query/support/result_columns.hpp"

#include <gtest/gtest.h>

#include <date/tz.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::query;
using namespace yvo::query::test_support;

constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

// Rows of one table whose output names are c0, c1, ...
row_results rows_of(std::vector<client_function_column> columns)
{
    row_results rows;
    for (std::size_t c = 0; c < columns.size(); ++c)
        rows.column_names.push_back("c" + std::to_string(c));
    rows.merge_columns(columns);
    return rows;
}

std::vector<std::int64_t> int64_column_values(const row_results & rows, std::size_t column)
{
    std::vector<std::int64_t> values;
    for (const auto * row : rows.rows)
        values.push_back(row[column].type == yvo_query_result_none
                             ? int64_min
                             : static_cast<std::int64_t>(row[column].payload[0]));
    return values;
}

TEST(row_results, scalar_cells_take_the_kind_and_null_markers_become_null_cells)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    auto rows = rows_of({
        item(0, column_of<std::int64_t>(yvo_query_result_int64, {int64_min, int64_min + 1, 0})),
        item(1, column_of<double>(yvo_query_result_double, {nan, inf, -0.5})),
        item(2, string_column({"", nullptr, "x"})),
        item(3, column_of<yvo::timespec>(
                    yvo_query_result_timestamp,
                    {yvo::timespec{int64_min, 0}, yvo::timespec::null(), yvo::timespec{5, 7}})),
        item(4, column_of<std::int64_t>(yvo_query_result_count, {int64_min, 3, 4})),
    });
    ASSERT_EQ(rows.rows.size(), 3u);
    const yvo_point_result_t * r0 = rows.rows[0];
    const yvo_point_result_t * r1 = rows.rows[1];
    const yvo_point_result_t * r2 = rows.rows[2];

    EXPECT_EQ(r0[0].type, yvo_query_result_none);
    EXPECT_EQ(r0[0].payload[0], 0u);
    EXPECT_EQ(r1[0].type, yvo_query_result_int64);
    EXPECT_EQ(static_cast<std::int64_t>(r1[0].payload[0]), -9223372036854775807);

    EXPECT_EQ(r0[1].type, yvo_query_result_none);
    EXPECT_EQ(r1[1].type, yvo_query_result_double);
    EXPECT_EQ(std::bit_cast<double>(r1[1].payload[0]), inf);

    EXPECT_EQ(r0[2].type, yvo_query_result_none) << "an empty string is NULL";
    EXPECT_EQ(r1[2].type, yvo_query_result_none);
    EXPECT_EQ(r2[2].type, yvo_query_result_string);
    EXPECT_EQ(text_of(r2[2]), "x");

    EXPECT_EQ(r0[3].type, yvo_query_result_timestamp) << "only both fields at the smallest value are NULL";
    EXPECT_EQ(static_cast<std::int64_t>(r0[3].payload[0]), int64_min);
    EXPECT_EQ(r1[3].type, yvo_query_result_none);
    EXPECT_EQ(r2[3].payload[1], 7u);

    EXPECT_EQ(r0[4].type, yvo_query_result_none);
    EXPECT_EQ(r1[4].type, yvo_query_result_count) << "the cell takes the column's kind";
}

TEST(row_results, array_cells_own_their_elements)
{
    const std::string longer = "abc";
    auto strings = std::make_shared<const std::vector<yvo_string_t>>(
        std::vector<yvo_string_t>{{longer.data(), 3}, {longer.data(), 0}, {nullptr, 0}});
    auto empty = std::make_shared<const std::vector<yvo_string_t>>();
    auto doubles = std::make_shared<const std::vector<double>>(std::vector<double>{1.5, std::nan("")});
    auto rows = rows_of({
        item(0,
             column_of<result_array<yvo_string_t>>(yvo_query_result_array_string, {strings, empty, nullptr})),
        item(1, column_of<result_array<double>>(yvo_query_result_array_double, {doubles, nullptr, doubles})),
    });
    ASSERT_EQ(rows.rows.size(), 3u);
    const yvo_point_result_t & first = rows.rows[0][0];
    ASSERT_EQ(first.type, yvo_query_result_array_string);
    ASSERT_EQ(first.payload[1], 3u);
    const auto * elements = reinterpret_cast<const yvo_string_t *>(first.payload[0]);
    EXPECT_NE(elements, strings->data()) << "the elements are the result's own copy";
    EXPECT_EQ(std::string(elements[0].data, elements[0].length), "abc");
    EXPECT_NE(elements[0].data, longer.data());
    EXPECT_EQ(elements[1].length, 0u);
    EXPECT_EQ(elements[1].data, nullptr) << "an empty element has a null pointer";
    EXPECT_EQ(elements[2].data, nullptr);

    const yvo_point_result_t & none_inside = rows.rows[1][0];
    EXPECT_EQ(none_inside.type, yvo_query_result_array_string) << "an empty array is a value";
    EXPECT_EQ(none_inside.payload[0], 0u);
    EXPECT_EQ(none_inside.payload[1], 0u);
    EXPECT_EQ(rows.rows[2][0].type, yvo_query_result_none) << "an absent array is NULL";

    const auto * values = reinterpret_cast<const double *>(rows.rows[0][1].payload[0]);
    EXPECT_EQ(values[0], 1.5);
    EXPECT_TRUE(std::isnan(values[1])) << "elements keep their values";
    EXPECT_EQ(rows.rows[0][1].payload[0], rows.rows[2][1].payload[0]) << "equal arrays are stored once";
}

TEST(row_results, one_string_in_a_thousand_cells_is_stored_once)
{
    auto rows = rows_of({item(0, string_column(std::vector<const char *>(1000, "same text")))});
    ASSERT_EQ(rows.rows.size(), 1000u);
    EXPECT_EQ(rows.blobs.size(), 1u);
    for (const auto * row : rows.rows)
        EXPECT_EQ(row[0].payload[0], rows.rows.front()[0].payload[0]);
}

TEST(row_results, unequal_columns_give_null_cells_and_ignore_extra_values)
{
    auto short_second = rows_of({item(0, column_of<std::int64_t>(yvo_query_result_int64, {1, 2, 3})),
                                 item(1, column_of<std::int64_t>(yvo_query_result_int64, {9}))});
    EXPECT_EQ(int64_column_values(short_second, 1), (std::vector<std::int64_t>{9, int64_min, int64_min}));

    auto long_second = rows_of({item(0, column_of<std::int64_t>(yvo_query_result_int64, {1})),
                                item(1, column_of<std::int64_t>(yvo_query_result_int64, {7, 8, 9}))});
    EXPECT_EQ(long_second.rows.size(), 1u);
    EXPECT_EQ(int64_column_values(long_second, 1), std::vector<std::int64_t>{7});

    auto absent =
        rows_of({item(0, column_of<std::int64_t>(yvo_query_result_int64, {1, 2})), item(1, nullptr)});
    EXPECT_EQ(int64_column_values(absent, 1), (std::vector<std::int64_t>{int64_min, int64_min}));
}

// A prerequest with output names a, b, c and the matching items.
struct prepared_output
{
    prerequest prepared;

    explicit prepared_output(std::vector<std::string> names, std::vector<bool> hidden = {})
    {
        for (std::size_t i = 0; i < names.size(); ++i) {
            prepared.names.push_back(names[i]);
            client_function f{expression{}, {}, names[i]};
            f.column_index = i;
            f.hidden = i < hidden.size() && hidden[i];
            prepared.client_functions.push_back(std::move(f));
        }
    }
};

TEST(row_results, tables_follow_in_name_order_and_miss_what_they_do_not_compute)
{
    prepared_output output{{"a", "b"}};
    client_function_columns columns;
    columns["t2"].push_back(item(1, column_of<std::int64_t>(yvo_query_result_int64, {30, 40, 50})));
    columns["t2"].push_back(item(0, column_of<std::int64_t>(yvo_query_result_int64, {3, 4, 5})));
    columns["t1"].push_back(item(0, column_of<std::int64_t>(yvo_query_result_int64, {1, 2})));

    const auto rows = row_results::columns_to_rows(output.prepared, columns);
    EXPECT_EQ(int64_column_values(rows, 0), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(int64_column_values(rows, 1), (std::vector<std::int64_t>{int64_min, int64_min, 30, 40, 50}));
}

TEST(row_results, a_hidden_item_loses_its_name_and_its_column)
{
    prepared_output output{{"a", "b", "c"}, {false, true, false}};
    client_function_columns columns;
    auto & table = columns["t"];
    table.push_back(item(0, column_of<std::int64_t>(yvo_query_result_int64, {1})));
    table.push_back(item(1, column_of<std::int64_t>(yvo_query_result_int64, {2}), true));
    table.push_back(item(2, column_of<std::int64_t>(yvo_query_result_int64, {3})));

    const auto rows = row_results::columns_to_rows(output.prepared, columns);
    EXPECT_EQ(std::vector<std::string>(rows.column_names.begin(), rows.column_names.end()),
              (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(int64_column_values(rows, 1), std::vector<std::int64_t>{3}) << "c moved to position 1";
    ASSERT_EQ(output.prepared.client_functions.size(), 2u);
    EXPECT_EQ(output.prepared.client_functions.back().column_index, 1u);
    EXPECT_EQ(table.size(), 2u);
}

row_results five_rows()
{
    auto rows = rows_of({item(0, column_of<std::int64_t>(yvo_query_result_int64, {0, 1, 2, 3, 4})),
                         item(1, string_column({"s0", "s1", "s2", "s3", "s4"}))});
    return rows;
}

TEST(row_results, limit_keeps_the_rows_of_its_window)
{
    const struct
    {
        std::size_t offset;
        std::size_t count;
        std::vector<std::int64_t> kept;
    } cases[] = {
        {0, 0, {0, 1, 2, 3, 4}},
        {0, 5, {0, 1, 2, 3, 4}},
        {0, 9, {0, 1, 2, 3, 4}},
        {5, 0, {}},
        {10, 10, {}},
        {2, 0, {2, 3, 4}},
        {1, 2, {1, 2}},
        {4, 7, {4}},
    };
    for (const auto & c : cases) {
        auto rows = five_rows();
        rows.limit(c.offset, c.count);
        EXPECT_EQ(int64_column_values(rows, 0), c.kept) << c.offset << ", " << c.count;
        EXPECT_EQ(rows.column_names.size(), 2u);
        EXPECT_EQ(rows.blobs.size(), c.kept.size()) << "strings of removed rows are no longer stored";
        for (const auto * row : rows.rows)
            EXPECT_EQ(text_of(row[1]), "s" + std::to_string(row[0].payload[0]));
    }
}

std::vector<std::int64_t> sorted(std::vector<std::int64_t> values, bool descending)
{
    std::vector<std::int64_t> with_nulls = values;
    auto rows = rows_of({item(0, column_of<std::int64_t>(yvo_query_result_int64, with_nulls))});
    const order_stmt order[] = {{0, descending}};
    rows.sort(order, {});
    return int64_column_values(rows, 0);
}

TEST(row_results, sort_orders_rows_by_cells_with_null_first_ascending)
{
    EXPECT_EQ(sorted({3, int64_min, 1}, false), (std::vector<std::int64_t>{int64_min, 1, 3}));
    EXPECT_EQ(sorted({3, int64_min, 1}, true), (std::vector<std::int64_t>{3, 1, int64_min}));
}

TEST(row_results, sort_keeps_equal_rows_in_input_order)
{
    for (const bool descending : {false, true}) {
        auto rows = rows_of({item(0, column_of<std::int64_t>(yvo_query_result_int64, {1, 0, 1, 0})),
                             item(1, column_of<std::int64_t>(yvo_query_result_int64, {10, 11, 12, 13}))});
        const order_stmt order[] = {{0, descending}};
        rows.sort(order, {});
        EXPECT_EQ(int64_column_values(rows, 1), descending ? (std::vector<std::int64_t>{10, 12, 11, 13})
                                                           : (std::vector<std::int64_t>{11, 13, 10, 12}));
    }
    auto untouched = five_rows();
    const std::size_t ties[] = {1};
    untouched.sort({}, ties);
    EXPECT_EQ(int64_column_values(untouched, 0), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
}

TEST(row_results, sort_refuses_items_outside_the_rows)
{
    auto rows = five_rows();
    const order_stmt outside[] = {{2, false}};
    try {
        rows.sort(outside, {});
        ADD_FAILURE() << "sorted by a column the rows lack";
    } catch (const yvo::api_exception & e) {
        EXPECT_EQ(e.code(), yvo_e_internal_local);
    }
    const order_stmt two[] = {{0, false}, {1, false}};
    const std::size_t short_ties[] = {1};
    EXPECT_THROW(rows.sort(two, short_ties), yvo::api_exception);
    const std::size_t zero_group[] = {0, 2};
    EXPECT_THROW(rows.sort(two, zero_group), yvo::api_exception);
}

TEST(row_results, a_copy_and_its_source_each_outlive_the_other)
{
    const auto make = [] {
        auto strings =
            std::make_shared<const std::vector<yvo_string_t>>(std::vector<yvo_string_t>{{"elem", 4}});
        auto rows = std::make_unique<row_results>(
            rows_of({item(0, string_column({"alpha", "beta", "alpha"})),
                     item(1, column_of<result_array<yvo_string_t>>(yvo_query_result_array_string,
                                                                   {strings, strings, nullptr}))}));
        rows->message = "note";
        const order_stmt order[] = {{0, true}};
        rows->sort(order, {});
        return rows;
    };
    const auto check = [](const row_results & rows) {
        ASSERT_EQ(rows.rows.size(), 3u);
        EXPECT_EQ(text_of(rows.rows[0][0]), "beta");
        EXPECT_EQ(text_of(rows.rows[2][0]), "alpha");
        const auto * elements = reinterpret_cast<const yvo_string_t *>(rows.rows[0][1].payload[0]);
        EXPECT_EQ(std::string(elements[0].data, elements[0].length), "elem");
        EXPECT_EQ(rows.message, "note");
    };

    auto source = make();
    const row_results copy = source->clone();
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_NE(copy.rows[r], source->rows[r]);
        EXPECT_NE(copy.rows[r][0].payload[0], source->rows[r][0].payload[0]);
    }
    source.reset();
    check(copy);

    auto other = make();
    {
        const row_results dropped = other->clone();
        check(dropped);
    }
    check(*other);
}

TEST(row_results, publication_of_empty_and_message_only_results)
{
    EXPECT_EQ(make_api_result(make_empty_result("")), nullptr);

    const auto only_text = make_api_result(make_empty_result("failed"));
    ASSERT_NE(only_text, nullptr);
    const yvo_query_result_t & table = *only_text->table;
    EXPECT_EQ(table.column_names, nullptr);
    EXPECT_EQ(table.column_count, 0u);
    EXPECT_EQ(table.rows, nullptr);
    EXPECT_EQ(table.row_count, 0u);
    EXPECT_EQ(table.scanned_point_count, 0u);
    EXPECT_EQ(std::string(table.error_message.data, table.error_message.length), "failed");
    EXPECT_EQ(table.error_message.length, 6u);

    row_results columns_only;
    columns_only.column_names = {"a", "b"};
    columns_only.scanned_point_count = 12;
    const auto no_rows = make_api_result(std::move(columns_only));
    ASSERT_NE(no_rows, nullptr);
    EXPECT_EQ(no_rows->table->column_count, 2u);
    EXPECT_EQ(std::string(no_rows->table->column_names[1].data), "b");
    EXPECT_EQ(no_rows->table->rows, nullptr);
    EXPECT_EQ(no_rows->table->scanned_point_count, 12u);
    ASSERT_NE(no_rows->table->error_message.data, nullptr);
    EXPECT_EQ(no_rows->table->error_message.data[0], '\0');
    EXPECT_EQ(no_rows->table->error_message.length, 0u);

    auto rows = five_rows();
    rows.rows.reserve(100);
    const auto published = make_api_result(std::move(rows));
    EXPECT_EQ(published->results.rows.capacity(), 5u) << "no spare room stays behind a published table";
    EXPECT_EQ(published->table->row_count, 5u);
    EXPECT_EQ(published->table->rows[4][0].payload[0], 4u);
}

TEST(row_results, make_row_results_orders_limits_and_names)
{
    prepared_output output{{"name", "v"}};
    intermediate_results results;
    results.errors.append_error("first");
    results.errors.append_error("second");
    std::vector<order_stmt> order{{1, true}};
    results.order_by = &order;
    results.row_offset = 1;
    results.row_limit = 2;
    results.scanned_point_count = 77;
    results.statement_kind = statement_kind::show_tables;

    client_function_columns columns;
    columns["t"].push_back(item(0, string_column({"a", "b", "c", "d"})));
    columns["t"].push_back(item(1, column_of<std::int64_t>(yvo_query_result_int64, {1, 4, 2, 3})));
    const auto rows = make_row_results(output.prepared, results, columns);
    EXPECT_EQ(int64_column_values(rows, 1), (std::vector<std::int64_t>{3, 2})) << "ordered, then cut";
    EXPECT_EQ(rows.column_names.front(), "$table");
    EXPECT_EQ(rows.message, "first\nsecond");
    EXPECT_EQ(rows.scanned_point_count, 77u);
    EXPECT_FALSE(rows.is_empty);

    prerequest no_names;
    const auto text_only = make_row_results(no_names, results, columns);
    EXPECT_TRUE(text_only.is_empty);
    EXPECT_EQ(text_only.message, "first\nsecond");
    EXPECT_TRUE(text_only.rows.empty());
}

// A LIMIT orders only the rows up to its last (a selection, not a sort of
// every row): what it keeps must be the whole stable sort's, cut. The model
// sorts (key, key, place) triples stably; NULL is int64_min, which orders
// first ascending and last descending as the NULL cell does, and a group of
// ties orders by its smallest non-NULL key ascending, its greatest
// descending.
TEST(row_results, a_limit_keeps_the_rows_of_the_whole_stable_sort)
{
    constexpr std::size_t n = 2'000;
    std::vector<std::int64_t> first(n), second(n), place(n);
    std::uint64_t state = 12345;
    const auto next = [&state](std::uint64_t range) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % range;
    };
    for (std::size_t r = 0; r < n; ++r) {
        // Few distinct keys, so that most rows tie, and some NULLs.
        const auto draw = [&] {
            const std::uint64_t k = next(7);
            return k == 0 ? int64_min : static_cast<std::int64_t>(k) - 3;
        };
        first[r] = draw();
        second[r] = draw();
        place[r] = static_cast<std::int64_t>(r);
    }
    const auto group_key = [](std::int64_t a, std::int64_t b, bool descending) {
        if (a == int64_min) return b;
        if (b == int64_min) return a;
        return descending ? std::max(a, b) : std::min(a, b);
    };
    const struct
    {
        std::vector<order_stmt> order;
        std::vector<std::uint64_t> ties;
    } orders[] = {
        {{{0, true}}, {}},
        {{{0, false}, {1, true}}, {}},
        {{{1, true}, {0, false}}, {1, 1}},
        {{{0, false}, {1, false}}, {2}},
        {{{0, true}, {1, true}}, {2}},
    };
    const std::pair<std::uint64_t, std::uint64_t> windows[] = {
        {0, 10}, {5, 10}, {0, 1}, {1'990, 5}, {1'995, 10}, {0, 499}, {0, 600}, {0, 0}, {100, 0}, {3'000, 10}};
    for (const auto & o : orders) {
        std::vector<std::size_t> model(n);
        for (std::size_t r = 0; r < n; ++r)
            model[r] = r;
        const auto key = [&](std::size_t r, std::size_t item) {
            if (o.ties.size() == 1) return group_key(first[r], second[r], o.order.front().descending);
            return o.order[item].column == 0 ? first[r] : second[r];
        };
        const std::size_t keys = o.ties.size() == 1 ? 1 : o.order.size();
        std::ranges::stable_sort(model, [&](std::size_t a, std::size_t b) {
            for (std::size_t item = 0; item < keys; ++item) {
                const std::int64_t x = key(a, item);
                const std::int64_t y = key(b, item);
                if (x != y) return o.order[item].descending ? x > y : x < y;
            }
            return false;
        });
        for (const auto & [offset, limit] : windows) {
            prepared_output output{{"a", "b", "place"}};
            intermediate_results results;
            std::vector<order_stmt> order = o.order;
            results.order_by = &order;
            results.order_columns.assign(o.ties.begin(), o.ties.end());
            results.row_offset = offset;
            results.row_limit = limit;
            client_function_columns columns;
            columns["t"].push_back(item(0, column_of<std::int64_t>(yvo_query_result_int64, first)));
            columns["t"].push_back(item(1, column_of<std::int64_t>(yvo_query_result_int64, second)));
            columns["t"].push_back(item(2, column_of<std::int64_t>(yvo_query_result_int64, place)));
            const auto rows = make_row_results(output.prepared, results, columns);
            std::vector<std::int64_t> expected;
            for (std::size_t at = offset; at < n && (limit == 0 || at < offset + limit); ++at)
                expected.push_back(static_cast<std::int64_t>(model[at]));
            EXPECT_EQ(int64_column_values(rows, 2), expected)
                << "order " << &o - orders << ", OFFSET " << offset << " LIMIT " << limit;
        }
    }
}

// The handle's zone only shows the times: the rows are ordered and cut on
// the instants, then the cells of the rows kept are moved, except those of an
// item AT TIME ZONE gives, which are local times already. In Paris on
// 2024-10-27, 00:15Z and 01:15Z both show 02:15.
TEST(row_results, a_zone_moves_the_cells_after_ordering_and_cutting_on_the_instants)
{
    constexpr std::int64_t at_0015 = 1'729'988'100; // 2024-10-27T00:15:00Z
    const std::vector<yvo::timespec> instants{
        {at_0015, 0}, {at_0015 + 3600, 0}, {at_0015 + 1800, 0}, yvo::timespec::null(), {at_0015 + 4500, 0}};
    prepared_output output{{"$timestamp", "n", "local"}};
    intermediate_results results;
    std::vector<order_stmt> order{{0, false}};
    results.order_by = &order;
    results.row_offset = 1;
    results.row_limit = 3;
    client_function_columns columns;
    columns["t"].push_back(item(0, column_of<yvo::timespec>(yvo_query_result_timestamp, instants)));
    columns["t"].push_back(item(1, column_of<std::int64_t>(yvo_query_result_int64, {1, 3, 2, 0, 4})));
    client_function_column local = item(2, column_of<yvo::timespec>(yvo_query_result_timestamp, instants));
    local.function.expression = make_unary(at_time_zone{"Europe/Paris"}, expression{identifier{"t"}});
    columns["t"].push_back(std::move(local));

    const auto rows = make_row_results(output.prepared, results, columns, date::locate_zone("Europe/Paris"));
    EXPECT_EQ(int64_column_values(rows, 1), (std::vector<std::int64_t>{1, 2, 3}))
        << "NULL first, then instants";
    const auto seconds = [&rows](std::size_t column) {
        std::vector<std::int64_t> out;
        for (const auto * row : rows.rows)
            out.push_back(static_cast<std::int64_t>(row[column].payload[0]));
        return out;
    };
    // Summer time (+2 h) before 01:00Z, winter time (+1 h) from then on.
    EXPECT_EQ(seconds(0),
              (std::vector<std::int64_t>{at_0015 + 7200, at_0015 + 1800 + 7200, at_0015 + 3600 + 3600}));
    EXPECT_EQ(seconds(2), (std::vector<std::int64_t>{at_0015, at_0015 + 1800, at_0015 + 3600}));
}

TEST(owned_blobs_storage, orders_by_length_then_bytes)
{
    const owned_blobs_storage::blob_less less;
    const auto bytes = [](std::string_view text) {
        return std::span<const std::byte>{reinterpret_cast<const std::byte *>(text.data()), text.size()};
    };
    EXPECT_TRUE(less(bytes("zz"), bytes("aaa")));
    EXPECT_TRUE(less(bytes("ab"), bytes("b\xff")));
    EXPECT_TRUE(less(bytes("a\x01"), bytes("a\xff"))) << "bytes compare unsigned";
    EXPECT_FALSE(less(bytes("ab"), bytes("ab")));

    owned_blobs_storage storage;
    EXPECT_EQ(storage.add_blob(bytes("")), nullptr);
    const std::byte * first = storage.add_blob(bytes("same"));
    std::string again = "same";
    EXPECT_EQ(storage.add_blob(bytes(again)), first);
    EXPECT_EQ(storage.size(), 1u);
}

TEST(owned_blobs_storage, keeps_one_copy_of_each_content_where_it_was_stored)
{
    const auto bytes = [](const std::string & text) {
        return std::span<const std::byte>{reinterpret_cast<const std::byte *>(text.data()), text.size()};
    };
    // 20 000 additions of 5 000 contents of many lengths.
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < 20'000; ++i)
        texts.push_back("value " + std::to_string(i % 5'000) + std::string(i % 5'000 % 97, 'x'));
    owned_blobs_storage storage;
    std::vector<const std::byte *> stored;
    for (const auto & text : texts)
        stored.push_back(storage.add_blob(bytes(text)));
    // Moved, as a result is when it is published: the copies stay where they are.
    owned_blobs_storage moved = std::move(storage);
    EXPECT_EQ(moved.size(), 5'000u);
    std::map<std::string, const std::byte *> first_copy;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_NE(stored[i], nullptr);
        ASSERT_EQ(std::memcmp(stored[i], texts[i].data(), texts[i].size()), 0) << i;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(stored[i]) % alignof(std::max_align_t), 0u)
            << "a copy may hold an array's elements";
        EXPECT_EQ(first_copy.emplace(texts[i], stored[i]).first->second, stored[i]) << "one copy per content";
        const std::string again = texts[i];
        EXPECT_EQ(moved.add_blob(bytes(again)), stored[i]) << i;
    }
}

} // namespace YVO_FILE_ID
