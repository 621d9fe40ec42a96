#include "query/finalize/execute_insert_from_results.hpp"

#include "client/tables/column_descriptions.hpp"
#include "client/tables/ts_create.hpp"
#include "query/support/prepared_statement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

using test_support::prepared_statement;

constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01

template <typename T> using storage_of = yvo::detail::result_column_storage<T>;

client_function_column make_item(const std::string & name, std::shared_ptr<timestamped_column> column,
                                 bool hidden = false)
{
    client_function_column item;
    item.function.text = name;
    item.function.hidden = hidden;
    item.column = std::move(column);
    return item;
}

yvo::timespec second(std::int64_t k)
{
    return {first_second + k, 0};
}

client_function_column times_item(std::size_t rows, const std::string & name = "$timestamp")
{
    auto column = std::make_shared<timestamped_column>(yvo_query_result_timestamp);
    auto & storage = std::get<storage_of<yvo::timespec>>(column->storage);
    for (std::size_t k = 0; k < rows; ++k)
        storage.push_back(second(static_cast<std::int64_t>(k)), second(static_cast<std::int64_t>(k)));
    return make_item(name, std::move(column));
}

client_function_column int64_item(const std::string & name, const std::vector<std::int64_t> & values)
{
    auto column = std::make_shared<timestamped_column>(yvo_query_result_int64);
    auto & storage = std::get<storage_of<std::int64_t>>(column->storage);
    for (std::size_t k = 0; k < values.size(); ++k)
        storage.push_back(second(static_cast<std::int64_t>(k)), values[k]);
    return make_item(name, std::move(column));
}

client_function_column double_item(const std::string & name, const std::vector<double> & values)
{
    auto column = std::make_shared<timestamped_column>(yvo_query_result_double);
    auto & storage = std::get<storage_of<double>>(column->storage);
    for (std::size_t k = 0; k < values.size(); ++k)
        storage.push_back(second(static_cast<std::int64_t>(k)), values[k]);
    return make_item(name, std::move(column));
}

// A null entry is a NULL value (a buffer without bytes).
client_function_column text_item(const std::string & name,
                                 const std::vector<std::optional<std::string>> & values,
                                 yvo_query_result_value_type_t kind = yvo_query_result_string)
{
    auto column = std::make_shared<timestamped_column>(kind);
    auto & storage = std::get<storage_of<shared_buffer>>(column->storage);
    for (std::size_t k = 0; k < values.size(); ++k)
        storage.push_back(second(static_cast<std::int64_t>(k)),
                          values[k] ? make_shared_buffer(slice{*values[k]}) : shared_buffer{});
    return make_item(name, std::move(column));
}

std::vector<std::int64_t> int64_values(const client_function_column & item)
{
    const auto & values = std::get<storage_of<std::int64_t>>(item.column->storage).values;
    return {values.begin(), values.end()};
}

TEST(insert_from_results, result_information)
{
    std::vector<client_function_column> columns{
        times_item(3), text_item("$table", {"t", "t", "t"}), double_item("x", {1, 2, 3}),
        text_item("s", {"a", "b", std::nullopt}), text_item("$table", {"t", "t", "t"})};
    columns[2].function.alias = "$timestamp"; // only the first of a name counts
    const select_result_info info = collect_result_info(columns);
    EXPECT_EQ(info.timestamp_position, 0u);
    EXPECT_EQ(info.table_position, 1u);
    EXPECT_EQ(info.row_count, 3u);
    // Both "$table" columns hold buffers; the second counts as a value column.
    EXPECT_EQ(info.buffer_value_count, 9u);
    EXPECT_EQ(info.value_column_count, 3u);

    const select_result_info none = collect_result_info({});
    EXPECT_EQ(none.row_count, 0u);
    EXPECT_EQ(none.table_position, 0u);
    EXPECT_EQ(none.timestamp_position, 0u);
}

TEST(insert_from_results, order_offset_and_limit)
{
    const std::vector<std::int64_t> keys{3, int64_null, 1, 3, int64_null, 2};
    const std::vector<std::int64_t> ids{0, 1, 2, 3, 4, 5};
    const struct
    {
        std::vector<order_stmt> order;
        std::uint64_t offset;
        std::uint64_t limit;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {{}, 0, 0, {0, 1, 2, 3, 4, 5}},
        // NULL keys first ascending, last descending; ties keep their order.
        {{{0, false}}, 0, 0, {1, 4, 2, 5, 0, 3}},
        {{{0, true}}, 0, 0, {0, 3, 5, 2, 1, 4}},
        {{{0, true}, {1, true}}, 0, 0, {3, 0, 5, 2, 4, 1}},
        {{{0, false}}, 2, 3, {2, 5, 0}},
        {{}, 4, 0, {4, 5}},
        {{}, 0, 2, {0, 1}},
        {{}, 6, 0, {}},
        {{}, 100, 5, {}},
    };
    for (const auto & item : cases) {
        std::vector<client_function_column> columns{int64_item("k", keys), int64_item("id", ids)};
        ASSERT_EQ(sort_select_result(columns, keys.size(), item.order, item.offset, item.limit), yvo_e_ok);
        EXPECT_EQ(int64_values(columns[1]), item.ids) << item.offset << " " << item.limit;
        // The timestamps move with their values.
        const auto & times = std::get<storage_of<std::int64_t>>(columns[1].column->storage).timestamps;
        for (std::size_t k = 0; k < item.ids.size(); ++k)
            EXPECT_EQ(times[k], second(item.ids[k]));
        EXPECT_EQ(columns[0].column->size(), item.ids.size());
    }
}

TEST(insert_from_results, ordering_texts_and_doubles)
{
    // An empty string orders as NULL; NaN is the double NULL.
    std::vector<client_function_column> columns{text_item("s", {"b", "", std::nullopt, "a"}),
                                                double_item("x", {NAN, 2.5, -1.0, 2.5}),
                                                int64_item("id", {0, 1, 2, 3})};
    ASSERT_EQ(sort_select_result(columns, 4, std::vector<order_stmt>{{0, false}}, 0, 0), yvo_e_ok);
    EXPECT_EQ(int64_values(columns[2]), (std::vector<std::int64_t>{1, 2, 3, 0}));
    ASSERT_EQ(sort_select_result(columns, 4, std::vector<order_stmt>{{1, false}}, 0, 0), yvo_e_ok);
    EXPECT_EQ(int64_values(columns[2]), (std::vector<std::int64_t>{0, 2, 1, 3}));
}

TEST(insert_from_results, columns_held_elsewhere_stay_as_they_were)
{
    std::vector<client_function_column> columns{int64_item("k", {2, 1, 3})};
    const std::shared_ptr<timestamped_column> kept = columns[0].column;
    ASSERT_EQ(sort_select_result(columns, 3, std::vector<order_stmt>{{0, false}}, 1, 1), yvo_e_ok);
    EXPECT_EQ(int64_values(columns[0]), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(std::get<storage_of<std::int64_t>>(kept->storage).values[0], 2);
    EXPECT_EQ(kept->size(), 3u);
    EXPECT_NE(columns[0].column, kept);
}

TEST(insert_from_results, refuses_columns_it_cannot_reorder)
{
    std::vector<client_function_column> columns{int64_item("k", {2, 1, 3}), int64_item("short", {1, 2})};
    EXPECT_EQ(sort_select_result(columns, 3, std::vector<order_stmt>{{0, false}}, 0, 0),
              yvo_e_internal_local);
    EXPECT_EQ(int64_values(columns[0]), (std::vector<std::int64_t>{2, 1, 3})) << "nothing moved";
    EXPECT_EQ(sort_select_result(columns, 3, std::vector<order_stmt>{{5, false}}, 0, 0),
              yvo_e_internal_local);
}

// A cluster with a target table of every pushable column type.
struct insert_fixture
{
    prepared_statement s{3};
    insert_select_request request;
    std::vector<order_stmt> order;

    explicit insert_fixture(bool timestamped = true)
    {
        request.target = "target";
        std::vector<column_description> declared{{"x", kernel::column_type::double_, std::nullopt},
                                                 {"i", kernel::column_type::int64, std::nullopt},
                                                 {"s", kernel::column_type::string, std::nullopt},
                                                 {"b", kernel::column_type::blob, std::nullopt},
                                                 {"at", kernel::column_type::timestamp, std::nullopt}};
        if (timestamped)
            declared.insert(declared.begin(), {"$timestamp", kernel::column_type::timestamp, std::nullopt});
        std::vector<std::string> trace;
        const auto columns = client::make_column_descriptions(declared, trace);
        EXPECT_TRUE(columns);
        EXPECT_EQ(
            client::ts_create(*s.handle, make_alias("target"), std::chrono::milliseconds{86'400'000},
                              std::chrono::seconds{0}, *columns, timestamped, false,
                              timestamped ? kernel::ts_table_flag_plain : kernel::ts_table_flag_no_timestamp)
                .code,
            yvo_e_ok);
        s.results.order_by = &order;
    }

    yvo_error_t insert(std::vector<client_function_column> columns, bool timestamped = true)
    {
        return execute_insert_from_results{*s.handle, request, s.results}.insert_select_result(columns,
                                                                                               timestamped);
    }

    // Every row the nodes store for the target, by time.
    std::vector<test_node::pushed_row> rows()
    {
        std::vector<test_node::pushed_row> out;
        for (std::size_t node = 0; node < s.nodes.size(); ++node)
            for (auto & row : s.nodes.pushes(node).rows("target"))
                out.push_back(std::move(row));
        std::ranges::stable_sort(out, {}, &test_node::pushed_row::time_ns);
        return out;
    }

    std::size_t pushes()
    {
        std::size_t count = 0;
        for (std::size_t node = 0; node < s.nodes.size(); ++node)
            count += s.nodes.pushes(node).log().size();
        return count;
    }
};

std::string bits_of(double value)
{
    return std::to_string(std::bit_cast<std::int64_t>(value));
}

TEST(insert_from_results, pushes_every_kind_in_place)
{
    insert_fixture f;
    auto hidden = int64_item("h", {7, 7});
    hidden.function.hidden = true;
    auto renamed = int64_item("i + 0", {5, 6});
    renamed.function.alias = "i";
    ASSERT_EQ(f.insert({text_item("$table", {"src", "src"}), double_item("x", {1.5, 2.5}), times_item(2),
                        std::move(renamed), text_item("s", {"a", std::nullopt}),
                        text_item("b", {"\x01\x02", ""}, yvo_query_result_blob), std::move(hidden),
                        times_item(2, "at")}),
              yvo_e_ok);
    const auto rows = f.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].time_ns, first_second * 1'000'000'000);
    EXPECT_EQ(rows[1].time_ns, (first_second + 1) * 1'000'000'000);
    EXPECT_EQ(rows[0].cells.at("x"), bits_of(1.5));
    EXPECT_EQ(rows[0].cells.at("i"), "5");
    EXPECT_EQ(rows[1].cells.at("i"), "6");
    EXPECT_EQ(rows[0].cells.at("s"), "a");
    EXPECT_EQ(rows[1].cells.at("s"), "");
    EXPECT_EQ(rows[0].cells.at("b"), "\x01\x02");
    EXPECT_EQ(rows[0].cells.at("at"), std::to_string(first_second) + ".0");
    EXPECT_FALSE(rows[0].cells.contains("h"));
    EXPECT_FALSE(rows[0].cells.contains("$table"));
    EXPECT_EQ(f.pushes(), 1u);
}

TEST(insert_from_results, limit_and_order_before_the_push)
{
    insert_fixture f;
    std::vector<double> values;
    for (int k = 0; k < 20; ++k)
        values.push_back(k);
    f.order = {{1, true}};
    f.s.results.row_offset = 5;
    f.s.results.row_limit = 10;
    ASSERT_EQ(f.insert({times_item(20), double_item("x", values)}), yvo_e_ok);
    const auto rows = f.rows();
    ASSERT_EQ(rows.size(), 10u);
    // Descending: rows 14 down to 5, each at its own time.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const int expected = 14 - static_cast<int>(k);
        EXPECT_EQ(rows[rows.size() - 1 - k].cells.at("x"), bits_of(expected));
    }

    // An OFFSET past the rows writes nothing and is no failure.
    f.order.clear();
    f.s.results.row_offset = 30;
    EXPECT_EQ(f.insert({times_item(20), double_item("x", values)}), yvo_e_ok);
    EXPECT_EQ(f.rows().size(), 10u);
}

TEST(insert_from_results, refusals_push_nothing)
{
    insert_fixture f;
    auto array = std::make_shared<timestamped_column>(yvo_query_result_array_double);
    std::get<storage_of<result_array<double>>>(array->storage)
        .push_back(second(0), std::make_shared<const std::vector<double>>(std::vector<double>{1.0}));
    const struct
    {
        const char * what;
        std::vector<client_function_column> columns;
        yvo_error_t code;
    } cases[] = {
        {"no $timestamp", {double_item("x", {1.0})}, yvo_e_invalid_argument},
        {"$timestamp of int64",
         {int64_item("$timestamp", {1}), double_item("x", {1.0})},
         yvo_e_invalid_query},
        {"an array", {times_item(1), make_item("a", array)}, yvo_e_not_implemented},
        {"a short column", {times_item(2), double_item("x", {1.0})}, yvo_e_internal_local},
        {"short times", {double_item("x", {1.0, 2.0}), times_item(1)}, yvo_e_internal_local},
        {"a missing column", {times_item(1), make_item("x", nullptr)}, yvo_e_internal_local},
    };
    for (const auto & item : cases)
        EXPECT_EQ(f.insert(item.columns), item.code) << item.what;
    EXPECT_EQ(f.pushes(), 0u);

    // Nothing to write: no rows, or no value column.
    EXPECT_EQ(f.insert({}), yvo_e_ok);
    EXPECT_EQ(f.insert({times_item(0), double_item("x", {})}), yvo_e_ok);
    EXPECT_EQ(f.insert({times_item(2), text_item("$table", {"a", "a"})}), yvo_e_ok);
    EXPECT_EQ(f.pushes(), 0u);
}

TEST(insert_from_results, general_target_ignores_the_row_times)
{
    insert_fixture f{false};
    ASSERT_EQ(f.insert({times_item(2), int64_item("i", {4, 5})}, false), yvo_e_ok);
    const auto rows = f.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].cells.at("i"), "4");
    EXPECT_FALSE(rows[0].cells.contains("$timestamp"));
}

TEST(insert_from_results, timestamped_target_needs_a_timestamp_output)
{
    insert_fixture f;
    scalable_vector<std::string> names{"x"};
    f.s.results.column_names = &names;
    EXPECT_EQ(execute_insert_from_results(*f.s.handle, f.request, f.s.results).execute(),
              yvo_e_invalid_argument);
    f.s.results.column_names = nullptr;
    EXPECT_EQ(execute_insert_from_results(*f.s.handle, f.request, f.s.results).execute(),
              yvo_e_invalid_argument);
    f.request.target = "nope";
    EXPECT_EQ(execute_insert_from_results(*f.s.handle, f.request, f.s.results).execute(),
              yvo_e_alias_not_found);
    EXPECT_EQ(f.pushes(), 0u);
}

} // namespace YVO_FILE_ID
