// What reader.h says of a bulk read's tables and of its blocks' columns:
// tables of one schema only (a shard size of its own refuses the read); all
// columns are "$table" then the table's columns, the times apart in the
// flat blocks and "$timestamp" second in the Arrow form; named columns are
// only those, in the order named.

#include "connected_cluster.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;

struct two_shard_sizes
{
    connected_cluster c{1};

    two_shard_sizes()
    {
        const yvo_ts_column_info_t columns[] = {
            {"$timestamp", yvo_ts_column_timestamp}, {"n", yvo_ts_column_int64}, {"s", yvo_ts_column_string}};
        EXPECT_EQ(yvo_ts_create(c.handle, "daily", 86'400'000, columns, 3), yvo_e_ok);
        EXPECT_EQ(yvo_ts_create(c.handle, "hourly", 3'600'000, columns, 3), yvo_e_ok);
        const yvo_timespec_t times[] = {{1'704'067'200, 5}};
        const std::int64_t n[] = {7};
        const yvo_string_t s[] = {{"x", 1}};
        const yvo_exp_batch_push_column_t data[] = {{"n", yvo_ts_column_int64, n},
                                                    {"s", yvo_ts_column_string, s}};
        yvo_exp_batch_push_table_t table{};
        table.name = "daily";
        table.data = {1, 2, times, data};
        EXPECT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_transactional, &table, nullptr, 1),
                  yvo_e_ok);
    }
};

TEST(bulk_reader_tables_and_columns, tables_of_different_shard_sizes_are_refused)
{
    two_shard_sizes t;
    const yvo_bulk_reader_table_t tables[] = {{"daily", nullptr, 0}, {"hourly", nullptr, 0}};
    yvo_bulk_reader_t reader = nullptr;
    EXPECT_EQ(yvo_bulk_reader_fetch(t.c.handle, nullptr, 0, tables, 2, &reader), yvo_e_invalid_argument);
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(last_error(t.c.handle).second,
              "at yvo_bulk_reader_fetch: table [1] ('hourly') metadata is different (shard_size)");
}

TEST(bulk_reader_tables_and_columns, all_columns_are_the_table_then_its_columns)
{
    two_shard_sizes t;
    const yvo_bulk_reader_table_t table{"daily", nullptr, 0};
    yvo_bulk_reader_t reader = nullptr;
    ASSERT_EQ(yvo_bulk_reader_fetch(t.c.handle, nullptr, 0, &table, 1, &reader), yvo_e_ok);
    yvo_exp_batch_push_table_data_t * block = nullptr;
    ASSERT_EQ(yvo_bulk_reader_get_data(reader, &block, 0), yvo_e_ok);
    std::vector<std::string> names;
    for (std::size_t c = 0; c < block->column_count; ++c)
        names.emplace_back(block->columns[c].name);
    EXPECT_EQ(names, (std::vector<std::string>{"$table", "n", "s"}));
    ASSERT_EQ(block->row_count, 1u);
    EXPECT_EQ(block->timestamps[0].tv_sec, 1'704'067'200);
    EXPECT_EQ(block->timestamps[0].tv_nsec, 5);
    yvo_release(t.c.handle, block);
    yvo_release(t.c.handle, reader);

    ASSERT_EQ(yvo_bulk_reader_fetch(t.c.handle, nullptr, 0, &table, 1, &reader), yvo_e_ok);
    ArrowArrayStream * stream = nullptr;
    ASSERT_EQ(yvo_bulk_reader_get_data_arrow(reader, &stream, 0), yvo_e_ok);
    ArrowSchema schema{};
    ASSERT_EQ(stream->get_schema(stream, &schema), 0);
    std::vector<std::string> arrow_names;
    for (std::int64_t c = 0; c < schema.n_children; ++c)
        arrow_names.emplace_back(schema.children[c]->name);
    EXPECT_EQ(arrow_names, (std::vector<std::string>{"$table", "$timestamp", "n", "s"}));
    schema.release(&schema);
    yvo_release(t.c.handle, stream);
    yvo_release(t.c.handle, reader);
}

// The names of the columns of a block of `columns`, flat and in Arrow form.
std::pair<std::vector<std::string>, std::vector<std::string>> block_names(two_shard_sizes & t,
                                                                          std::vector<const char *> columns)
{
    const yvo_bulk_reader_table_t table{"daily", nullptr, 0};
    std::pair<std::vector<std::string>, std::vector<std::string>> names;
    yvo_bulk_reader_t reader = nullptr;
    EXPECT_EQ(yvo_bulk_reader_fetch(t.c.handle, columns.data(), columns.size(), &table, 1, &reader),
              yvo_e_ok);
    yvo_exp_batch_push_table_data_t * block = nullptr;
    EXPECT_EQ(yvo_bulk_reader_get_data(reader, &block, 0), yvo_e_ok);
    if (block == nullptr) return names;
    for (std::size_t c = 0; c < block->column_count; ++c)
        names.first.emplace_back(block->columns[c].name);
    EXPECT_EQ(block->timestamps[0].tv_sec, 1'704'067'200);
    yvo_release(t.c.handle, block);
    yvo_release(t.c.handle, reader);

    EXPECT_EQ(yvo_bulk_reader_fetch(t.c.handle, columns.data(), columns.size(), &table, 1, &reader),
              yvo_e_ok);
    ArrowArrayStream * stream = nullptr;
    EXPECT_EQ(yvo_bulk_reader_get_data_arrow(reader, &stream, 0), yvo_e_ok);
    ArrowSchema schema{};
    EXPECT_EQ(stream->get_schema(stream, &schema), 0);
    for (std::int64_t c = 0; c < schema.n_children; ++c)
        names.second.emplace_back(schema.children[c]->name);
    schema.release(&schema);
    yvo_release(t.c.handle, stream);
    yvo_release(t.c.handle, reader);
    return names;
}

TEST(bulk_reader_tables_and_columns, named_columns_are_only_those_in_the_order_named)
{
    two_shard_sizes t;
    using names = std::vector<std::string>;
    const struct
    {
        std::vector<const char *> asked;
        names columns;
    } cases[] = {
        {{"s", "n"}, {"s", "n"}},
        {{"n"}, {"n"}},
        {{"$table", "s"}, {"$table", "s"}},
        {{"s", "$timestamp", "n"}, {"s", "$timestamp", "n"}},
    };
    for (const auto & c : cases) {
        const auto [flat, arrow] = block_names(t, c.asked);
        EXPECT_EQ(flat, c.columns);
        EXPECT_EQ(arrow, c.columns);
    }
    const yvo_bulk_reader_table_t table{"daily", nullptr, 0};
    const char * twice[] = {"n", "s", "n"};
    yvo_bulk_reader_t reader = nullptr;
    EXPECT_EQ(yvo_bulk_reader_fetch(t.c.handle, twice, 3, &table, 1, &reader), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(t.c.handle).second,
              "at yvo_bulk_reader_fetch: Using the same column name twice at tables['daily'].columns[2]");
    const char * unknown[] = {"n", "nosuch"};
    EXPECT_EQ(yvo_bulk_reader_fetch(t.c.handle, unknown, 2, &table, 1, &reader), yvo_e_column_not_found);
    EXPECT_EQ(last_error(t.c.handle).second,
              "at yvo_bulk_reader_fetch: The column name not found at tables['daily'].columns[1]");
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

// A table without $timestamp is read too: every row, its columns after
// "$table", the times of the block those of no time (0).
TEST(bulk_reader_tables_and_columns, a_table_without_timestamps_is_read_whole)
{
    connected_cluster c{3};
    yvo_query_result_t * result = nullptr;
    ASSERT_EQ(yvo_query(c.handle, "CREATE TABLE records (city STRING, n INT64)", &result), yvo_e_ok);
    yvo_release(c.handle, result);
    ASSERT_EQ(yvo_query(c.handle,
                        "INSERT INTO records (city, n) VALUES ('oslo', 1), ('rome', 2), ('oslo', 3)",
                        &result),
              yvo_e_ok)
        << last_error(c.handle).second;
    yvo_release(c.handle, result);
    const yvo_bulk_reader_table_t table{"records", nullptr, 0};
    yvo_bulk_reader_t reader = nullptr;
    ASSERT_EQ(yvo_bulk_reader_fetch(c.handle, nullptr, 0, &table, 1, &reader), yvo_e_ok)
        << last_error(c.handle).second;
    std::vector<std::string> names;
    std::vector<std::int64_t> n;
    yvo_exp_batch_push_table_data_t * block = nullptr;
    while (yvo_bulk_reader_get_data(reader, &block, 0) == yvo_e_ok) {
        names.clear();
        for (std::size_t k = 0; k < block->column_count; ++k)
            names.emplace_back(block->columns[k].name);
        for (std::size_t r = 0; r < block->row_count; ++r)
            n.push_back(static_cast<const std::int64_t *>(block->columns[2].data)[r]);
        yvo_release(c.handle, block);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"$table", "city", "n"}));
    std::ranges::sort(n);
    EXPECT_EQ(n, (std::vector<std::int64_t>{1, 2, 3}));
    yvo_release(c.handle, reader);
}

} // namespace YVO_FILE_ID
