#include "query/executors/result_table.hpp"

#include "language/parse/reserved.hpp"
#include "query/runner/execute_request.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

using string_storage = yvo::detail::result_column_storage<shared_buffer>;
using int64_storage = yvo::detail::result_column_storage<std::int64_t>;

std::string text_of(const shared_buffer & cell)
{
    return std::string{reinterpret_cast<const char *>(cell->data()), cell->size()};
}

std::vector<std::string> texts_of(const timestamped_column & column)
{
    std::vector<std::string> texts;
    for (const shared_buffer & cell : std::get<string_storage>(column.storage).values)
        texts.push_back(text_of(cell));
    return texts;
}

TEST(make_string_cell, drops_one_final_zero_byte_and_keeps_empty_texts_present)
{
    struct case_row
    {
        std::string text;
        std::string expected;
    };
    const std::vector<case_row> cases{{"abc", "abc"},
                                      {std::string{"abc\0", 4}, "abc"},
                                      {std::string{"ab\0\0", 4}, std::string{"ab\0", 3}},
                                      {std::string{"a\0b", 3}, std::string{"a\0b", 3}},
                                      {std::string{"\0", 1}, ""},
                                      {"", ""}};
    for (const case_row & row : cases) {
        const shared_buffer cell = make_string_cell(row.text);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(text_of(cell), row.expected);
    }
}

TEST(get_or_add_column, keys_a_plain_column_by_table_and_name)
{
    result_column_map columns;
    timestamped_column & made =
        get_or_add_column(columns, reserved::table::none, "property", yvo_query_result_string, 3);
    EXPECT_EQ(made.aggregation, aggregation_type::none);
    EXPECT_EQ(made.value_type, yvo_query_result_string);
    EXPECT_GE(std::get<string_storage>(made.storage).timestamps.capacity(), 3u);

    const native_function identity = make_column_identity(reserved::table::none, "property");
    EXPECT_EQ(identity.aggregation, aggregation_type::none);
    EXPECT_EQ(identity.column.qualifier, "$none");
    EXPECT_EQ(identity.column.qualifier_id, reserved::table::none.id);
    EXPECT_EQ(identity.column.name, "property");
    EXPECT_TRUE(identity.column.json_path.empty());
    ASSERT_TRUE(columns.contains(identity));
    EXPECT_EQ(columns.at(identity).get(), &made);
}

TEST(get_or_add_column, finds_the_same_column_and_appends_after_its_rows)
{
    result_column_map columns;
    const alias<> table = make_alias("t");
    append_string_row(get_or_add_column(columns, table, "c", yvo_query_result_string, 1), "first");
    timestamped_column & again = get_or_add_column(columns, table, "c", yvo_query_result_string, 2);
    append_string_row(again, std::string{"second\0", 7});
    EXPECT_EQ(columns.size(), 1u);
    EXPECT_EQ(texts_of(again), (std::vector<std::string>{"first", "second"}));
    for (const yvo::timespec & time : std::get<string_storage>(again.storage).timestamps)
        EXPECT_EQ(time, yvo::timespec::null());

    // Another table or another name is another column.
    get_or_add_column(columns, make_alias("u"), "c", yvo_query_result_string, 0);
    get_or_add_column(columns, table, "d", yvo_query_result_int64, 0);
    EXPECT_EQ(columns.size(), 3u);
}

TEST(get_or_add_column, refuses_a_column_of_another_storage_as_an_internal_error)
{
    result_column_map columns;
    const alias<> table = make_alias("t");
    append_int64_row(get_or_add_column(columns, table, "n", yvo_query_result_int64, 1), -5);
    EXPECT_THROW(get_or_add_column(columns, table, "n", yvo_query_result_string, 1), std::logic_error);

    intermediate_results results;
    const yvo_error_t code = yvo::query::detail::run_executor(results, [&] {
        struct wrong_kind
        {
            result_column_map & columns;
            yvo_error_t execute()
            {
                get_or_add_column(columns, make_alias("t"), "n", yvo_query_result_string, 1);
                return yvo_e_ok;
            }
        };
        return wrong_kind{columns};
    });
    EXPECT_EQ(code, yvo_e_internal_local);
    EXPECT_TRUE(results.errors.messages.empty());

    const auto & storage = std::get<int64_storage>(columns.begin()->second->storage);
    EXPECT_EQ(storage.values, (int64_storage::values_type{-5}));
    EXPECT_EQ(storage.timestamps.front(), yvo::timespec::null());
}

TEST(pad_with_filler_rows, extends_a_short_column_with_one_shared_empty_cell)
{
    result_column_map columns;
    timestamped_column & column =
        get_or_add_column(columns, reserved::table::multitables, "e", yvo_query_result_string, 3);
    append_string_row(column, "a");
    pad_with_filler_rows(column, 3);
    pad_with_filler_rows(column, 2);
    const auto & storage = std::get<string_storage>(column.storage);
    ASSERT_EQ(storage.size(), 3u);
    EXPECT_EQ(texts_of(column), (std::vector<std::string>{"a", "", ""}));
    ASSERT_NE(storage.values[1], nullptr);
    EXPECT_EQ(storage.values[1], storage.values[2]);
    EXPECT_EQ(storage.timestamps[2], yvo::timespec::null());
}

} // namespace YVO_FILE_ID
