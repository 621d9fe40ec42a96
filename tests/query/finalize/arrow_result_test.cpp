#include "query/finalize/arrow_result.hpp"

#include "query/support/result_columns.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::query;
using yvo::query::test_support::int64_cell;
using yvo::query::test_support::null_cell;

constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

// A result table written by hand: names, then rows of cells.
struct table_by_hand
{
    std::vector<std::string> names;
    std::vector<std::vector<yvo_point_result_t>> cells;
    std::vector<yvo_string_t> name_views;
    std::vector<yvo_point_result_t *> row_pointers;
    yvo_query_result_t table{};

    table_by_hand(std::vector<std::string> column_names, std::vector<std::vector<yvo_point_result_t>> rows)
        : names{std::move(column_names)}, cells{std::move(rows)}
    {
        for (const auto & name : names)
            name_views.push_back({name.c_str(), name.size()});
        for (auto & row : cells)
            row_pointers.push_back(row.data());
        table.column_names = name_views.empty() ? nullptr : name_views.data();
        table.column_count = names.size();
        table.rows = row_pointers.empty() ? nullptr : row_pointers.data();
        table.row_count = row_pointers.size();
    }
};

yvo_point_result_t double_cell(double value)
{
    return {yvo_query_result_double, {std::bit_cast<std::uint64_t>(value), 0}};
}

yvo_point_result_t time_cell(std::int64_t seconds, std::int64_t nanoseconds)
{
    return {yvo_query_result_timestamp,
            {static_cast<std::uint64_t>(seconds), static_cast<std::uint64_t>(nanoseconds)}};
}

template <typename T>
yvo_point_result_t array_cell(yvo_query_result_value_type_t kind, const std::vector<T> & values)
{
    return {kind, {reinterpret_cast<std::uint64_t>(values.empty() ? nullptr : values.data()), values.size()}};
}

yvo_point_result_t text_cell(yvo_query_result_value_type_t kind, const std::string & text)
{
    return {kind, {reinterpret_cast<std::uint64_t>(text.data()), text.size()}};
}

template <typename T> T value_at(const ArrowArray & array, std::int64_t index)
{
    T value;
    std::memcpy(&value, static_cast<const char *>(array.buffers[1]) + index * sizeof(T), sizeof(T));
    return value;
}

bool is_valid(const ArrowArray & array, std::int64_t index)
{
    if (array.buffers[0] == nullptr) return true;
    return (static_cast<const std::uint8_t *>(array.buffers[0])[index / 8] >> (index % 8)) & 1;
}

std::string bytes_at(const ArrowArray & array, std::int64_t index)
{
    const auto * offsets = static_cast<const std::int32_t *>(array.buffers[1]);
    return {static_cast<const char *>(array.buffers[2]) + offsets[index],
            static_cast<std::size_t>(offsets[index + 1] - offsets[index])};
}

// The error text and code of a conversion that must fail.
std::pair<yvo_error_t, std::string> failure_of(const yvo_query_result_t & table)
{
    try {
        (void)query_to_arrow_result(table);
    } catch (const yvo::api_exception & e) {
        return {e.code(), e.what()};
    }
    return {yvo_e_ok, "converted"};
}

TEST(query_to_arrow_result, tables_without_columns_or_rows)
{
    const table_by_hand none{{}, {}};
    const auto empty = query_to_arrow_result(none.table);
    EXPECT_EQ(empty->view().columns, nullptr);
    EXPECT_EQ(empty->view().column_count, 0u);

    // No typed cell and no kind given: the null type, one slot per row,
    // none without rows.
    const table_by_hand no_rows{{"a", "b"}, {}};
    const auto columns = query_to_arrow_result(no_rows.table);
    ASSERT_EQ(columns->view().column_count, 2u);
    for (std::size_t c = 0; c < 2; ++c) {
        const yvo_arrow_column_t & column = columns->view().columns[c];
        EXPECT_STREQ(column.schema.format, "n");
        EXPECT_STREQ(column.schema.name, no_rows.names[c].c_str());
        EXPECT_EQ(column.array.length, 0);
        EXPECT_EQ(column.array.null_count, 0);
        EXPECT_EQ(column.array.n_buffers, 0);
    }
    const table_by_hand all_null{{"a"}, {{null_cell()}, {null_cell()}, {null_cell()}}};
    EXPECT_EQ(query_to_arrow_result(all_null.table)->view().columns[0].array.length, 3);

    // The kinds the statement gave type the columns without a value; a
    // list of another length than the columns is not read.
    const yvo_query_result_value_type_t kinds[] = {yvo_query_result_string, yvo_query_result_none};
    const auto typed = query_to_arrow_result(no_rows.table, kinds);
    EXPECT_STREQ(typed->view().columns[0].schema.format, "u");
    EXPECT_EQ(typed->view().columns[0].array.length, 0);
    EXPECT_STREQ(typed->view().columns[1].schema.format, "n");
    const auto typed_nulls = query_to_arrow_result(all_null.table, std::span{kinds, 1});
    EXPECT_STREQ(typed_nulls->view().columns[0].schema.format, "u");
    EXPECT_EQ(typed_nulls->view().columns[0].array.length, 3);
    EXPECT_EQ(typed_nulls->view().columns[0].array.null_count, 3);
    EXPECT_STREQ(query_to_arrow_result(all_null.table, kinds)->view().columns[0].schema.format, "n");
}

TEST(query_to_arrow_result, scalar_columns_keep_their_values_and_null_cells)
{
    const std::string empty_text, word = "word";
    const table_by_hand t{{"i", "d", "s", "b", "n"},
                          {{null_cell(),
                            double_cell(std::nan("")),
                            text_cell(yvo_query_result_string, empty_text),
                            text_cell(yvo_query_result_blob, word),
                            {yvo_query_result_count, {7, 0}}},
                           {int64_cell(int64_min), null_cell(), text_cell(yvo_query_result_string, word),
                            null_cell(), null_cell()},
                           {int64_cell(42),
                            double_cell(2.5),
                            null_cell(),
                            text_cell(yvo_query_result_blob, empty_text),
                            {yvo_query_result_count, {8, 0}}}}};
    const auto result = query_to_arrow_result(t.table);
    const auto & columns = result->view().columns;

    const ArrowArray & ints = columns[0].array;
    EXPECT_STREQ(columns[0].schema.format, "l");
    EXPECT_EQ(columns[0].schema.flags, ARROW_FLAG_NULLABLE);
    EXPECT_EQ(columns[0].schema.metadata, nullptr);
    EXPECT_EQ(ints.length, 3);
    EXPECT_EQ(ints.null_count, 1);
    EXPECT_FALSE(is_valid(ints, 0));
    EXPECT_TRUE(is_valid(ints, 1));
    EXPECT_EQ(value_at<std::int64_t>(ints, 1), int64_min) << "the smallest int64 stays a value";
    EXPECT_EQ(value_at<std::int64_t>(ints, 2), 42);

    const ArrowArray & doubles = columns[1].array;
    EXPECT_STREQ(columns[1].schema.format, "g");
    EXPECT_TRUE(is_valid(doubles, 0));
    EXPECT_TRUE(std::isnan(value_at<double>(doubles, 0))) << "NaN stays a NaN value";
    EXPECT_FALSE(is_valid(doubles, 1));
    EXPECT_EQ(value_at<double>(doubles, 2), 2.5);

    const ArrowArray & strings = columns[2].array;
    EXPECT_STREQ(columns[2].schema.format, "u");
    EXPECT_EQ(strings.n_buffers, 3);
    EXPECT_TRUE(is_valid(strings, 0)) << "an empty string is an empty value";
    EXPECT_EQ(bytes_at(strings, 0), "");
    EXPECT_EQ(bytes_at(strings, 1), "word");
    EXPECT_FALSE(is_valid(strings, 2));

    EXPECT_STREQ(columns[3].schema.format, "z");
    EXPECT_EQ(bytes_at(columns[3].array, 0), "word");

    EXPECT_STREQ(columns[4].schema.format, "l") << "counts are int64";
    EXPECT_EQ(value_at<std::int64_t>(columns[4].array, 2), 8);
}

TEST(query_to_arrow_result, timestamps_in_nanoseconds_within_the_int64_range)
{
    const table_by_hand t{{"t"},
                          {{null_cell()},
                           {time_cell(9'223'372'036, 0)},
                           {time_cell(-1, 500'000'000)},
                           {time_cell(int64_min, int64_min)},
                           {time_cell(9'223'372'036, 854'775'807)}}};
    const auto result = query_to_arrow_result(t.table);
    const yvo_arrow_column_t & column = result->view().columns[0];
    EXPECT_STREQ(column.schema.format, "tsn:");
    EXPECT_FALSE(is_valid(column.array, 0));
    EXPECT_EQ(value_at<std::int64_t>(column.array, 1), 9'223'372'036'000'000'000);
    EXPECT_EQ(value_at<std::int64_t>(column.array, 2), -500'000'000);
    EXPECT_FALSE(is_valid(column.array, 3)) << "the null timestamp is a null slot";
    EXPECT_EQ(value_at<std::int64_t>(column.array, 4), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(column.array.null_count, 2);
}

TEST(query_to_arrow_result, timestamps_outside_the_range_fail_either_way)
{
    const struct
    {
        yvo_timespec_t t;
        const char * text;
    } cases[] = {
        {{9'223'372'037, 0}, "2262-04-11T23:47:17.000000000"},
        {{9'223'372'036, 854'775'808}, "2262-04-11T23:47:16.854775808"},
        {{-9'223'372'037, 0}, "1677-09-21T00:12:43.000000000"},
    };
    for (const auto & c : cases) {
        for (const bool inside_array : {false, true}) {
            const std::vector<yvo_timespec_t> elements{c.t};
            const table_by_hand t{{"t"},
                                  {{inside_array ? array_cell(yvo_query_result_array_timestamp, elements)
                                                 : time_cell(c.t.tv_sec, c.t.tv_nsec)}}};
            const auto [code, message] = failure_of(t.table);
            EXPECT_EQ(code, yvo_e_internal_local) << c.text;
            EXPECT_EQ(message,
                      std::string{"Arrow error: Invalid: Could not store YVO timestamp "} + c.text +
                          " in Arrow timestamp (an int64) : overflows after 2262-04-11T23:47:16.000000000");
        }
    }
}

TEST(query_to_arrow_result, array_columns_are_lists_with_their_own_nulls)
{
    const std::vector<double> doubles{1.0, std::nan(""), 3.0};
    const std::vector<std::int64_t> ints{int64_min, 4};
    const std::vector<yvo_string_t> strings{{"ab", 2}, {"", 0}, {nullptr, 0}};
    const std::vector<double> no_doubles;
    const table_by_hand t{
        {"d", "i", "s"},
        {{array_cell(yvo_query_result_array_double, doubles), null_cell(),
          array_cell(yvo_query_result_array_string, strings)},
         {null_cell(), array_cell(yvo_query_result_array_int64, ints), null_cell()},
         {array_cell(yvo_query_result_array_double, no_doubles), null_cell(), null_cell()}}};
    const auto result = query_to_arrow_result(t.table);
    const auto & columns = result->view().columns;

    const yvo_arrow_column_t & d = columns[0];
    EXPECT_STREQ(d.schema.format, "+l");
    ASSERT_EQ(d.schema.n_children, 1);
    EXPECT_STREQ(d.schema.children[0]->format, "g");
    EXPECT_STREQ(d.schema.children[0]->name, "item");
    EXPECT_EQ(d.array.length, 3);
    EXPECT_EQ(d.array.null_count, 0) << "every row has a list, empty for a NULL cell";
    const auto * offsets = static_cast<const std::int32_t *>(d.array.buffers[1]);
    EXPECT_EQ(std::vector<std::int32_t>(offsets, offsets + 4), (std::vector<std::int32_t>{0, 3, 3, 3}));
    const ArrowArray & values = *d.array.children[0];
    EXPECT_EQ(values.length, 3);
    EXPECT_FALSE(is_valid(values, 1)) << "NaN inside an array is a null element";
    EXPECT_EQ(value_at<double>(values, 2), 3.0);

    const ArrowArray & int_values = *columns[1].array.children[0];
    EXPECT_FALSE(is_valid(int_values, 0)) << "the smallest int64 inside an array is null";
    EXPECT_EQ(value_at<std::int64_t>(int_values, 1), 4);

    const ArrowArray & texts = *columns[2].array.children[0];
    EXPECT_STREQ(columns[2].schema.children[0]->format, "u");
    EXPECT_EQ(bytes_at(texts, 0), "ab");
    EXPECT_FALSE(is_valid(texts, 1)) << "an empty string inside an array is null";
    EXPECT_FALSE(is_valid(texts, 2));
}

TEST(query_to_arrow_result, refuses_unknown_and_mixed_kinds)
{
    const table_by_hand unknown{{"x"}, {{null_cell()}, {{11, {0, 0}}}}};
    EXPECT_EQ(failure_of(unknown.table),
              (std::pair<yvo_error_t, std::string>{yvo_e_invalid_argument,
                                                   "Got unsupported type in a query column (11)"}));

    const table_by_hand mixed{{"x"}, {{int64_cell(1)}, {{yvo_query_result_count, {2, 0}}}}};
    EXPECT_EQ(failure_of(mixed.table),
              (std::pair<yvo_error_t, std::string>{
                  yvo_e_internal_local, "Got different types in the same query column (2 and 4)"}));
    const std::vector<double> one{1.0};
    const table_by_hand mixed_list{{"x"},
                                   {{array_cell(yvo_query_result_array_double, one)}, {int64_cell(3)}}};
    EXPECT_EQ(failure_of(mixed_list.table).second, "Got different types in the same query column (6 and 2)");

    // The lowest failing column is reported, wherever its row lies: as if
    // the columns were converted one after the other.
    const table_by_hand two{{"a", "b"},
                            {{int64_cell(1), double_cell(1.0)},
                             {int64_cell(2), {12, {0, 0}}},
                             {int64_cell(3), double_cell(2.0)},
                             {double_cell(4.0), double_cell(3.0)}}};
    EXPECT_EQ(failure_of(two.table).second, "Got different types in the same query column (2 and 0)");
    const table_by_hand second_only{{"a", "b"},
                                    {{int64_cell(1), double_cell(1.0)}, {int64_cell(2), int64_cell(5)}}};
    EXPECT_EQ(failure_of(second_only.table).second, "Got different types in the same query column (0 and 2)");
    const table_by_hand unknown_second{{"a", "b"},
                                       {{int64_cell(1), {-7, {0, 0}}}, {double_cell(2.0), null_cell()}}};
    EXPECT_EQ(failure_of(unknown_second.table).second,
              "Got different types in the same query column (2 and 0)");
}

// Counts the release calls of exported fields, then lets the exporter's own
// callback do the work.
struct counted_release
{
    static inline void (*original)(ArrowSchema *) = nullptr;
    static inline int calls = 0;
    static void release(ArrowSchema * schema)
    {
        ++calls;
        original(schema);
    }
};

TEST(query_arrow_result, every_release_runs_once_also_after_a_schema_moved_out)
{
    const std::string text = "kept";
    const table_by_hand t{{"a", "b"}, {{int64_cell(1), text_cell(yvo_query_result_string, text)}}};
    auto result = query_to_arrow_result(t.table);
    counted_release::calls = 0;
    for (std::size_t c = 0; c < 2; ++c) {
        ArrowSchema & schema = result->column(c).schema;
        counted_release::original = schema.release;
        schema.release = &counted_release::release;
    }
    // The caller takes the second field and the second array over.
    ArrowSchema moved_schema = result->column(1).schema;
    result->column(1).schema.release = nullptr;
    ArrowArray moved_array = result->column(1).array;
    result->column(1).array.release = nullptr;

    result.reset();
    EXPECT_EQ(counted_release::calls, 1) << "only the field left in place";
    EXPECT_STREQ(moved_schema.name, "b");
    EXPECT_EQ(bytes_at(moved_array, 0), "kept") << "a moved array outlives the export";
    moved_schema.release(&moved_schema);
    EXPECT_EQ(counted_release::calls, 2);
    EXPECT_EQ(moved_schema.release, nullptr);
    moved_array.release(&moved_array);
    EXPECT_EQ(moved_array.release, nullptr);
}

TEST(query_arrow_result, a_list_child_can_be_moved_out_of_its_parent)
{
    const std::vector<std::int64_t> ints{5, 6};
    const table_by_hand t{{"l"}, {{array_cell(yvo_query_result_array_int64, ints)}}};
    auto result = query_to_arrow_result(t.table);
    ArrowArray & parent = result->column(0).array;
    ArrowArray child = *parent.children[0];
    parent.children[0]->release = nullptr;
    result.reset();
    EXPECT_EQ(value_at<std::int64_t>(child, 1), 6);
    child.release(&child);
}

} // namespace YVO_FILE_ID
