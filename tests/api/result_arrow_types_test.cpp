// The Arrow export of results whose columns hold no value: as many slots as
// the result has rows, and each column of the type its table or statement
// gives it; a table of the caller's own, which says no type, gives the null
// type.

#include "connected_cluster.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::connected_cluster;

// Table "e": $timestamp, x int64, d double, s string, b blob, w timestamp,
// y symbol; daily shards; its rows are pushed by the cases.
struct typed_table
{
    connected_cluster c{3};

    typed_table()
    {
        run("CREATE TABLE e ($timestamp TIMESTAMP, x INT64, d DOUBLE, s STRING, b BLOB, w TIMESTAMP, "
            "y SYMBOL(sy)) SHARD_SIZE = 1d");
    }

    void run(const std::string & text)
    {
        yvo_query_result_t * result = nullptr;
        ASSERT_EQ(yvo_query(c.handle, text.c_str(), &result), yvo_e_ok) << text;
        if (result != nullptr) yvo_release(c.handle, result);
    }
};

struct exported_column
{
    std::string name;
    std::string format;
    std::int64_t length = -1;
    std::int64_t null_count = -1;
};

// The columns of the export of `text`'s result, with its row count.
std::pair<std::size_t, std::vector<exported_column>> export_of(yvo_handle_t handle, const std::string & text)
{
    yvo_query_result_t * result = nullptr;
    EXPECT_EQ(yvo_query(handle, text.c_str(), &result), yvo_e_ok) << text;
    if (result == nullptr) return {};
    yvo_query_arrow_result_t * arrow = nullptr;
    EXPECT_EQ(yvo_query_to_arrow(handle, result, &arrow), yvo_e_ok) << text;
    std::vector<exported_column> columns;
    for (std::size_t c = 0; arrow != nullptr && c < arrow->column_count; ++c) {
        const auto & column = arrow->columns[c];
        columns.push_back(
            {column.schema.name, column.schema.format, column.array.length, column.array.null_count});
    }
    const std::size_t rows = result->row_count;
    yvo_release(handle, arrow);
    yvo_release(handle, result);
    return {rows, columns};
}

// The Arrow format of each column of table "e" by its name.
std::string format_of(const std::string & name)
{
    if (name == "$timestamp" || name == "w") return "tsn:";
    if (name == "$table" || name == "s" || name == "y") return "u";
    if (name == "x") return "l";
    if (name == "d") return "g";
    if (name == "b") return "z";
    return "?";
}

const std::vector<std::string> statements{
    "SELECT * FROM e", "SELECT x, d, s, b, w, y FROM e", "SELECT x, s FROM e WHERE x IS NULL",
    "SELECT * FROM e IN RANGE(2030-01-01, +1d)", "SELECT $timestamp, y, b FROM e WHERE d > 5"};

TEST(result_arrow_types, a_result_without_rows_exports_arrays_of_length_0_typed_after_its_columns)
{
    typed_table t;
    for (const std::string & text : statements) {
        const auto [rows, columns] = export_of(t.c.handle, text);
        EXPECT_EQ(rows, 0u) << text;
        ASSERT_FALSE(columns.empty()) << text;
        for (const auto & column : columns) {
            EXPECT_EQ(column.length, 0) << text << ", column " << column.name;
            EXPECT_EQ(column.null_count, 0) << text << ", column " << column.name;
            EXPECT_EQ(column.format, format_of(column.name)) << text << ", column " << column.name;
        }
    }
}

TEST(result_arrow_types, a_column_of_null_cells_keeps_its_type_and_has_a_slot_per_row)
{
    typed_table t;
    // Three rows with nothing but their times: every other cell is NULL.
    t.run("INSERT INTO e ($timestamp, x) VALUES (2024-01-01T00:00:00, NULL), (2024-01-01T00:00:01, NULL), "
          "(2024-01-01T00:00:02, NULL)");
    for (std::size_t k = 0; k < 3; ++k) {
        const std::string & text = statements[k];
        const auto [rows, columns] = export_of(t.c.handle, text);
        ASSERT_EQ(rows, 3u) << text;
        for (const auto & column : columns) {
            const bool never_null = column.name == "$timestamp" || column.name == "$table";
            EXPECT_EQ(column.length, 3) << text << ", column " << column.name;
            EXPECT_EQ(column.null_count, never_null ? 0 : 3) << text << ", column " << column.name;
            EXPECT_EQ(column.format, format_of(column.name)) << text << ", column " << column.name;
        }
    }
}

// A table the caller built carries no types: a column without a value is
// of the null type, with one null slot per row, none for a table without
// rows.
TEST(result_arrow_types, a_table_of_the_callers_own_gives_the_null_type_a_slot_per_row)
{
    connected_cluster c{1};
    yvo_string_t names[] = {{"a", 1}, {"b", 1}};
    yvo_point_result_t cells[2][2] = {{{yvo_query_result_none, {0, 0}}, {yvo_query_result_int64, {7, 0}}},
                                      {{yvo_query_result_none, {0, 0}}, {yvo_query_result_none, {0, 0}}}};
    yvo_point_result_t * rows[] = {cells[0], cells[1]};
    for (const std::size_t row_count : {std::size_t{0}, std::size_t{2}}) {
        yvo_query_result_t table{names, 2, row_count == 0 ? nullptr : rows, row_count, 0, {"", 0}};
        yvo_query_arrow_result_t * arrow = nullptr;
        ASSERT_EQ(yvo_query_to_arrow(c.handle, &table, &arrow), yvo_e_ok);
        ASSERT_EQ(arrow->column_count, 2u);
        const auto & a = arrow->columns[0];
        EXPECT_STREQ(a.schema.format, "n");
        EXPECT_EQ(a.array.length, static_cast<std::int64_t>(row_count));
        EXPECT_EQ(a.array.null_count, static_cast<std::int64_t>(row_count));
        const auto & b = arrow->columns[1];
        EXPECT_STREQ(b.schema.format, row_count == 0 ? "n" : "l");
        EXPECT_EQ(b.array.length, static_cast<std::int64_t>(row_count));
        yvo_release(c.handle, arrow);
    }
}

} // namespace YVO_FILE_ID
