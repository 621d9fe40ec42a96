// What the public headers promise, checked through the flat interface alone:
// one test per documented behaviour of reader.h, handle.h, batch_push.h,
// integer.h, log.h, query.h, error.h and the README's figures.

#include "api/live_handle.hpp"
#include "errors/result_code.hpp"
#include "node/test_node.hpp"

#include "api_test_support.hpp"
#include "support/cell_text.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::test_node::cluster;

constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();

std::size_t tracked(yvo_handle_t handle)
{
    return yvo::api::live_client(handle)->objects().tracked_pointers_count();
}

// A table "t" with a column of every kind: row 0 holds the null of each
// type, row 1 values, row 2 the text "ab" for a view.
struct table_with_nulls
{
    cluster nodes{{.nodes = 3}};
    open_handle handle;

    table_with_nulls()
    {
        EXPECT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"d", yvo_ts_column_double},
                                                {"i", yvo_ts_column_int64},
                                                {"ts", yvo_ts_column_timestamp},
                                                {"b", yvo_ts_column_blob},
                                                {"s", yvo_ts_column_string}};
        EXPECT_EQ(yvo_ts_create(handle, "t", 3'600'000, columns, 6), yvo_e_ok);
        const yvo_timespec_t times[] = {{1'700'000'000, 0}, {1'700'000'001, 0}, {1'700'000'002, 0}};
        const double ds[] = {std::nan(""), 2.5, 3.5};
        const std::int64_t is[] = {smallest, 7, 8};
        const yvo_timespec_t tss[] = {{smallest, smallest}, {5, 6}, {7, 8}};
        const yvo_blob_t bs[] = {{nullptr, 0}, {"xyz", 3}, {"ab", 2}};
        const yvo_string_t ss[] = {{nullptr, 0}, {"hello", 5}, {"ab", 2}};
        const yvo_exp_batch_push_column_t data[] = {{"d", yvo_ts_column_double, ds},
                                                    {"i", yvo_ts_column_int64, is},
                                                    {"ts", yvo_ts_column_timestamp, tss},
                                                    {"b", yvo_ts_column_blob, bs},
                                                    {"s", yvo_ts_column_string, ss}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {3, 5, times, data};
        EXPECT_EQ(yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &table, nullptr, 1), yvo_e_ok);
    }

    yvo_local_table_t reader()
    {
        const yvo_ts_column_info_t columns[] = {{"d", yvo_ts_column_double},
                                                {"i", yvo_ts_column_int64},
                                                {"ts", yvo_ts_column_timestamp},
                                                {"b", yvo_ts_column_blob},
                                                {"s", yvo_ts_column_string}};
        yvo_local_table_t made = nullptr;
        EXPECT_EQ(yvo_ts_local_table_init(handle, "t", columns, 5, &made), yvo_e_ok);
        const yvo_ts_range_t all{{1'699'999'999, 0}, {1'700'000'003, 0}};
        EXPECT_EQ(yvo_ts_table_get_ranges(made, &all, 1), yvo_e_ok);
        return made;
    }
};

// Every getter on the current row, with the code each gives; the outputs
// start at values no getter writes, to see the reset.
struct cells
{
    yvo_error_t d, i, ts, b, b_view, s, s_view;
    double d_value = 9;
    std::int64_t i_value = 9;
    yvo_timespec_t ts_value{9, 9};
    const void * b_data = &d_value;
    const char * s_data = "x";
    std::size_t b_size = 9, s_size = 9;

    explicit cells(yvo_local_table_t reader)
    {
        d = yvo_ts_row_get_double(reader, 0, &d_value);
        i = yvo_ts_row_get_int64(reader, 1, &i_value);
        ts = yvo_ts_row_get_timestamp(reader, 2, &ts_value);
        b = yvo_ts_row_get_blob(reader, 3, &b_data, &b_size);
        const void * view = &d_value;
        std::size_t view_size = 9;
        b_view = yvo_ts_row_get_blob_no_copy(reader, 3, &view, &view_size);
        s = yvo_ts_row_get_string(reader, 4, &s_data, &s_size);
        const char * text = "x";
        std::size_t text_size = 9;
        s_view = yvo_ts_row_get_string_no_copy(reader, 4, &text, &text_size);
    }

    std::vector<yvo_error_t> codes() const { return {d, i, ts, b, b_view, s, s_view}; }

    void expect_reset() const
    {
        EXPECT_EQ(d_value, 0.0);
        EXPECT_EQ(i_value, 0);
        EXPECT_EQ(ts_value.tv_sec, 0);
        EXPECT_EQ(ts_value.tv_nsec, 0);
        EXPECT_EQ(b_data, nullptr);
        EXPECT_EQ(b_size, 0u);
        EXPECT_EQ(s_data, nullptr);
        EXPECT_EQ(s_size, 0u);
    }
};

TEST(reader_h, an_empty_cell_reads_as_element_not_found_with_the_outputs_reset)
{
    table_with_nulls table;
    const auto reader = table.reader();
    yvo_timespec_t at;
    ASSERT_EQ(yvo_ts_table_next_row(reader, &at), yvo_e_ok);
    const std::size_t before = tracked(table.handle);
    const cells empty{reader};
    EXPECT_EQ(empty.codes(), std::vector<yvo_error_t>(7, yvo_e_element_not_found));
    EXPECT_FALSE(yvo::client::is_failure(yvo_e_element_not_found));
    empty.expect_reset();
    EXPECT_EQ(tracked(table.handle), before) << "an empty cell hands out no copy";

    ASSERT_EQ(yvo_ts_table_next_row(reader, &at), yvo_e_ok);
    const cells full{reader};
    EXPECT_EQ(full.codes(), std::vector<yvo_error_t>(7, yvo_e_ok));
    EXPECT_EQ(full.d_value, 2.5);
    EXPECT_EQ(full.i_value, 7);
    EXPECT_EQ(full.ts_value.tv_nsec, 6);
    yvo_release(table.handle, full.b_data);
    yvo_release(table.handle, full.s_data);
    yvo_release(table.handle, reader);
}

TEST(reader_h, after_the_end_the_getters_find_no_current_row)
{
    table_with_nulls table;
    const auto reader = table.reader();
    yvo_timespec_t at;
    for (int row = 0; row < 3; ++row)
        ASSERT_EQ(yvo_ts_table_next_row(reader, &at), yvo_e_ok);
    EXPECT_EQ(yvo_ts_table_next_row(reader, &at), yvo_e_iterator_end);
    EXPECT_FALSE(yvo::client::is_failure(yvo_e_iterator_end));
    const cells after{reader};
    EXPECT_EQ(after.codes(), std::vector<yvo_error_t>(7, yvo_e_invalid_iterator));
    after.expect_reset();
    EXPECT_EQ(yvo_ts_table_next_row(reader, &at), yvo_e_iterator_end) << "again until ranges are read anew";

    // Reading the ranges again starts over.
    const yvo_ts_range_t all{{1'699'999'999, 0}, {1'700'000'003, 0}};
    ASSERT_EQ(yvo_ts_table_get_ranges(reader, &all, 1), yvo_e_ok);
    ASSERT_EQ(yvo_ts_table_next_row(reader, &at), yvo_e_ok);
    EXPECT_EQ(at.tv_sec, 1'700'000'000);
    yvo_release(table.handle, reader);
}

TEST(reader_h, a_string_copy_is_zero_terminated_and_outlives_its_reader_until_released_on_its_handle)
{
    table_with_nulls table;
    const auto reader = table.reader();
    yvo_timespec_t at;
    ASSERT_EQ(yvo_ts_table_next_row(reader, &at), yvo_e_ok);
    ASSERT_EQ(yvo_ts_table_next_row(reader, &at), yvo_e_ok);
    const char * copy = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(yvo_ts_row_get_string(reader, 4, &copy, &size), yvo_e_ok);
    ASSERT_EQ(size, 5u);
    EXPECT_EQ(std::memcmp(copy, "hello\0", 6), 0) << "the copy is also a C string";
    const char * view = nullptr;
    std::size_t view_size = 0;
    ASSERT_EQ(yvo_ts_row_get_string_no_copy(reader, 4, &view, &view_size), yvo_e_ok);
    EXPECT_EQ(std::string(view, view_size), "hello");
    EXPECT_NE(view, copy);

    const std::size_t with_copy = tracked(table.handle);
    yvo_release(table.handle, reader);
    EXPECT_STREQ(copy, "hello") << "the copy outlives the reader";
    // Another handle does not own it: nothing happens there.
    open_handle other;
    yvo_release(other, copy);
    EXPECT_EQ(tracked(table.handle), with_copy - 1);
    yvo_release(table.handle, copy);
    EXPECT_EQ(tracked(table.handle), with_copy - 2);
}

// The bulk reader's Arrow stream over the three rows, two at a time.
struct arrow_read
{
    table_with_nulls table;
    yvo_bulk_reader_t reader = nullptr;

    arrow_read()
    {
        const yvo_bulk_reader_table_t whole{"t", nullptr, 0};
        const char * wanted[] = {"d", "s"};
        EXPECT_EQ(yvo_bulk_reader_fetch(table.handle, wanted, 2, &whole, 1, &reader), yvo_e_ok);
    }
    ~arrow_read() { yvo_release(table.handle, reader); }

    ArrowArrayStream * next()
    {
        ArrowArrayStream * stream = nullptr;
        EXPECT_EQ(yvo_bulk_reader_get_data_arrow(reader, &stream, 2), yvo_e_ok);
        return stream;
    }
};

TEST(reader_h, an_arrow_stream_holds_one_batch_then_ends)
{
    arrow_read read;
    for (const std::int64_t rows : {2, 1}) {
        ArrowArrayStream * stream = read.next();
        ASSERT_NE(stream, nullptr);
        ArrowArray batch{};
        ASSERT_EQ(stream->get_next(stream, &batch), 0);
        ASSERT_NE(batch.release, nullptr);
        EXPECT_EQ(batch.length, rows);
        batch.release(&batch);
        ArrowArray end{};
        ASSERT_EQ(stream->get_next(stream, &end), 0);
        EXPECT_EQ(end.release, nullptr) << "the end of the stream";
        yvo_release(read.table.handle, stream);
    }
    ArrowArrayStream * none = nullptr;
    EXPECT_EQ(yvo_bulk_reader_get_data_arrow(read.reader, &none, 2), yvo_e_iterator_end);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(yvo_bulk_reader_get_data_arrow(read.reader, &none, 2), yvo_e_iterator_end);
}

TEST(reader_h, a_stream_is_freed_once_whichever_way_it_is_released)
{
    arrow_read read;
    const std::size_t before = tracked(read.table.handle);

    // The consumer's release first, then the handle's.
    ArrowArrayStream * released_first = read.next();
    released_first->release(released_first);
    EXPECT_EQ(released_first->release, nullptr);
    yvo_release(read.table.handle, released_first);
    EXPECT_EQ(tracked(read.table.handle), before);

    // The handle's alone; the schema and batch taken from the stream stay
    // the consumer's and readable until their own release.
    ArrowArrayStream * stream = read.next();
    ArrowSchema schema{};
    ArrowArray batch{};
    ASSERT_EQ(stream->get_schema(stream, &schema), 0);
    ASSERT_EQ(stream->get_next(stream, &batch), 0);
    yvo_release(read.table.handle, stream);
    EXPECT_EQ(tracked(read.table.handle), before);
    ASSERT_EQ(schema.n_children, 2);
    EXPECT_STREQ(schema.children[1]->name, "s");
    ASSERT_EQ(batch.n_children, 2);
    EXPECT_EQ(batch.length, 1);
    const auto * offsets = static_cast<const std::int32_t *>(batch.children[1]->buffers[1]);
    const auto * bytes = static_cast<const char *>(batch.children[1]->buffers[2]);
    EXPECT_EQ(std::string(bytes + offsets[0], bytes + offsets[1]), "ab");
    batch.release(&batch);
    schema.release(&schema);
}

TEST(handle_h, the_last_error_is_the_handles_not_the_threads)
{
    open_handle shared;
    open_handle other;
    std::thread failing{[&] { EXPECT_EQ(yvo_connect(shared, nullptr), yvo_e_invalid_argument); }};
    failing.join();
    std::thread succeeding{[&] { EXPECT_EQ(yvo_option_set_timeout(shared, 2000), yvo_e_ok); }};
    succeeding.join();
    // The failing thread's message is gone: the last call on the handle won.
    EXPECT_EQ(last_error(shared), std::make_pair(yvo_e_ok, std::string{}));
    EXPECT_EQ(yvo_connect(shared, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(shared),
              std::make_pair(yvo_e_invalid_argument, std::string{"at yvo_connect: Got NULL uri"}));
    EXPECT_EQ(last_error(other), std::make_pair(yvo_e_ok, std::string{})) << "other handles keep theirs";
}

TEST(handle_h, one_handle_serves_several_threads_at_once)
{
    cluster nodes{{.nodes = 3}};
    open_handle shared;
    ASSERT_EQ(yvo_connect(shared, nodes.uri().c_str()), yvo_e_ok);
    ASSERT_EQ(yvo_int_put(shared, "counter", 0, 0), yvo_e_ok);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                if (yvo_int_add(shared, "counter", 1, nullptr) != yvo_e_ok) ++failures;
        });
    for (auto & thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    std::int64_t value = 0;
    ASSERT_EQ(yvo_int_get(shared, "counter", &value), yvo_e_ok);
    EXPECT_EQ(value, 400) << "every add counts";
}

TEST(integer_h, an_add_past_the_int64_range_wraps_around)
{
    cluster nodes;
    open_handle h;
    ASSERT_EQ(yvo_connect(h, nodes.uri().c_str()), yvo_e_ok);
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    ASSERT_EQ(yvo_int_put(h, "n", largest, 0), yvo_e_ok);
    std::int64_t result = 0;
    EXPECT_EQ(yvo_int_add(h, "n", 1, &result), yvo_e_ok);
    EXPECT_EQ(result, smallest);
    EXPECT_EQ(yvo_int_add(h, "n", -1, &result), yvo_e_ok);
    EXPECT_EQ(result, largest);
}

TEST(batch_push_h, creating_a_table_places_each_column_by_its_index)
{
    cluster nodes;
    open_handle h;
    ASSERT_EQ(yvo_connect(h, nodes.uri().c_str()), yvo_e_ok);
    // Pushed in the order b, a; the schema puts a first (index 0).
    const yvo_exp_batch_push_column_schema_t columns[] = {{yvo_ts_column_int64, 1, nullptr, "b"},
                                                          {yvo_ts_column_double, 0, nullptr, "a"}};
    const yvo_exp_batch_push_table_schema_t schema{3'600'000, 0, columns, 2};
    const yvo_exp_batch_push_table_schema_t * schemas = &schema;
    const yvo_timespec_t time{1'700'000'000, 0};
    const std::int64_t b = 4;
    const double a = 0.5;
    const yvo_exp_batch_push_column_t data[] = {{"b", yvo_ts_column_int64, &b},
                                                {"a", yvo_ts_column_double, &a}};
    yvo_exp_batch_push_table_t table{};
    table.name = "made";
    table.data = {1, 2, &time, data};
    table.creation = yvo_exp_batch_create_new_table;
    ASSERT_EQ(yvo_exp_batch_push(h, yvo_exp_batch_push_transactional, &table, &schemas, 1), yvo_e_ok);
    EXPECT_EQ(schemas, &schema) << "given schemas are not replaced";

    yvo_ts_column_info_t * listed = nullptr;
    std::uint64_t count = 0;
    ASSERT_EQ(yvo_ts_list_columns(h, "made", &listed, &count), yvo_e_ok);
    // The listing leaves $timestamp out.
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(listed[0].name, "a");
    EXPECT_STREQ(listed[1].name, "b");
    yvo_release(h, listed);
}

TEST(batch_push_h, schemas_the_push_stores_belong_to_the_handle)
{
    cluster nodes;
    open_handle h;
    ASSERT_EQ(yvo_connect(h, nodes.uri().c_str()), yvo_e_ok);
    const yvo_ts_column_info_t columns[] = {
        {"$timestamp", yvo_ts_column_timestamp}, {"x", yvo_ts_column_double}, {"n", yvo_ts_column_int64}};
    ASSERT_EQ(yvo_ts_create(h, "t", 3'600'000, columns, 3), yvo_e_ok);
    const yvo_timespec_t time{1'700'000'000, 0};
    const std::int64_t n = 1;
    const yvo_exp_batch_push_column_t pushed{"n", yvo_ts_column_int64, &n};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {1, 1, &time, &pushed};
    const std::size_t before = tracked(h);
    const yvo_exp_batch_push_table_schema_t * schemas = nullptr;
    ASSERT_EQ(yvo_exp_batch_push(h, yvo_exp_batch_push_fast, &table, &schemas, 1), yvo_e_ok);
    ASSERT_NE(schemas, nullptr);
    EXPECT_EQ(schemas[0].shard_size, 3'600'000u);
    ASSERT_EQ(schemas[0].column_count, 1u) << "the pushed columns only";
    EXPECT_EQ(schemas[0].columns[0].column_type, yvo_ts_column_int64);
    EXPECT_EQ(schemas[0].columns[0].index, 1u) << "n is the second column after $timestamp";
    EXPECT_EQ(schemas[0].columns[0].name, nullptr);
    EXPECT_EQ(tracked(h), before + 1);
    yvo_release(h, schemas);
    EXPECT_EQ(tracked(h), before);
}

int callback_calls = 0;

void count_calls(yvo_log_level_t, const std::uint64_t *, std::uint64_t, std::uint64_t, const char *, size_t)
{
    ++callback_calls;
}

TEST(log_h, without_a_logger_a_callback_is_accepted_with_the_invalid_id_and_never_called)
{
    yvo_log_callback_id_t id = 0;
    EXPECT_EQ(yvo_log_add_callback(&count_calls, &id), yvo_e_ok);
    EXPECT_EQ(id, yvo_log_invalid_callback_id);
    EXPECT_EQ(id, std::numeric_limits<std::uint64_t>::max());
    yvo_log_option_set_sync(1);
    EXPECT_EQ(yvo_emit_api_log(yvo_log_panic, "nobody hears this"), yvo_e_ok);
    open_handle h;
    EXPECT_EQ(yvo_connect(h, nullptr), yvo_e_invalid_argument);
    yvo_log_option_set_sync(0);
    EXPECT_EQ(callback_calls, 0);
    EXPECT_EQ(yvo_log_remove_callback(id), yvo_e_invalid_argument);
}

// The cells of a result table as texts, read through the table alone.
std::vector<std::string> cell_texts(const yvo_query_result_t & result)
{
    std::vector<std::string> texts;
    for (std::size_t r = 0; r < result.row_count; ++r)
        for (std::size_t c = 0; c < result.column_count; ++c)
            texts.push_back(test_cells::cell_text(result.rows[r][c]));
    return texts;
}

TEST(query_h, several_threads_read_one_result_table_at_once)
{
    cluster nodes;
    open_handle h;
    ASSERT_EQ(yvo_connect(h, nodes.uri().c_str()), yvo_e_ok);
    for (const char * statement :
         {"CREATE TABLE shared ($timestamp TIMESTAMP, x DOUBLE, s STRING) SHARD_SIZE = 1h",
          "INSERT INTO shared ($timestamp, x, s) VALUES (2024-01-01T00:00:00, 1.5, 'a'), "
          "(2024-01-01T01:00:00, 2.5, 'bb'), (2024-01-01T02:00:00, 3.5, 'ccc')"}) {
        yvo_query_result_t * made = nullptr;
        ASSERT_EQ(yvo_query(h, statement, &made), yvo_e_ok) << last_error(h).second;
        if (made != nullptr) yvo_release(h, made);
    }
    yvo_query_result_t * result = nullptr;
    ASSERT_EQ(yvo_query(h, "SELECT $timestamp, x, s, x * 2 AS y FROM shared", &result), yvo_e_ok);
    ASSERT_NE(result, nullptr);
    const std::vector<std::string> expected = cell_texts(*result);
    ASSERT_EQ(expected.size(), 12u);

    std::atomic<int> agreed{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                bool same = cell_texts(*result) == expected;
                yvo_query_arrow_result_t * arrow = nullptr;
                same = same && yvo_query_to_arrow(h, result, &arrow) == yvo_e_ok && arrow != nullptr &&
                       arrow->column_count == 4 && arrow->columns[1].array.length == 3;
                if (arrow != nullptr) yvo_release(h, arrow);
                yvo_query_result_t * copy = nullptr;
                same = same && yvo_query_copy_results(h, result, &copy) == yvo_e_ok && copy != nullptr &&
                       cell_texts(*copy) == expected;
                if (copy != nullptr) yvo_release(h, copy);
                if (same) ++agreed;
            }
        });
    for (auto & reader : readers)
        reader.join();
    EXPECT_EQ(agreed.load(), 80);
    EXPECT_EQ(cell_texts(*result), expected);
    yvo_release(h, result);
}

// The README's figure: the library sets no bound on a table's columns.
TEST(readme, a_table_of_4000_columns_is_made_pushed_and_read_back)
{
    cluster nodes;
    open_handle h;
    ASSERT_EQ(yvo_connect(h, nodes.uri().c_str()), yvo_e_ok);
    constexpr std::size_t width = 4000;
    std::vector<std::string> names;
    std::vector<yvo_ts_column_info_t> columns{{"$timestamp", yvo_ts_column_timestamp}};
    for (std::size_t c = 0; c < width; ++c)
        names.push_back("c" + std::to_string(c));
    for (const auto & name : names)
        columns.push_back({name.c_str(), yvo_ts_column_double});
    ASSERT_EQ(yvo_ts_create(h, "wide", 86'400'000, columns.data(), columns.size()), yvo_e_ok)
        << last_error(h).second;
    const yvo_timespec_t times[] = {{1'704'067'200, 0}, {1'704'067'201, 0}};
    std::vector<std::vector<double>> values(width);
    std::vector<yvo_exp_batch_push_column_t> data;
    for (std::size_t c = 0; c < width; ++c) {
        values[c] = {static_cast<double>(c), static_cast<double>(c) + 0.5};
        data.push_back({names[c].c_str(), yvo_ts_column_double, values[c].data()});
    }
    yvo_exp_batch_push_table_t table{};
    table.name = "wide";
    table.data = {2, width, times, data.data()};
    ASSERT_EQ(yvo_exp_batch_push(h, yvo_exp_batch_push_transactional, &table, nullptr, 1), yvo_e_ok)
        << last_error(h).second;

    const yvo_bulk_reader_table_t read{"wide", nullptr, 0};
    yvo_bulk_reader_t reader = nullptr;
    ASSERT_EQ(yvo_bulk_reader_fetch(h, nullptr, 0, &read, 1, &reader), yvo_e_ok) << last_error(h).second;
    yvo_exp_batch_push_table_data_t * block = nullptr;
    ASSERT_EQ(yvo_bulk_reader_get_data(reader, &block, 0), yvo_e_ok);
    ASSERT_EQ(block->row_count, 2u);
    ASSERT_EQ(block->column_count, width + 1) << "$table, then the columns";
    std::size_t matching = 0;
    for (std::size_t c = 0; c < width; ++c) {
        const auto * cells = static_cast<const double *>(block->columns[c + 1].data);
        matching +=
            names[c] == block->columns[c + 1].name && cells[0] == values[c][0] && cells[1] == values[c][1];
    }
    EXPECT_EQ(matching, width);
    yvo_release(h, block);
    yvo_release(h, reader);
}

TEST(error_h, a_code_fails_exactly_when_its_severity_bits_are_set)
{
    const yvo_error_t codes[] = {yvo_e_ok,
                                 yvo_e_invalid_protocol,
                                 yvo_e_invalid_version,
                                 yvo_e_invalid_reply,
                                 yvo_e_unmatched_content,
                                 yvo_e_element_not_found,
                                 yvo_e_element_already_exists,
                                 yvo_e_tag_already_set,
                                 yvo_e_tag_not_set,
                                 yvo_e_iterator_end,
                                 yvo_e_ok_created,
                                 yvo_e_alias_not_found,
                                 yvo_e_alias_already_exists,
                                 yvo_e_skipped,
                                 yvo_e_incompatible_type,
                                 yvo_e_container_empty,
                                 yvo_e_container_full,
                                 yvo_e_overflow,
                                 yvo_e_underflow,
                                 yvo_e_column_not_found,
                                 yvo_e_conflict,
                                 yvo_e_transaction_partial_failure,
                                 yvo_e_resource_locked,
                                 yvo_e_operation_disabled,
                                 yvo_e_operation_not_permitted,
                                 yvo_e_access_denied,
                                 yvo_e_query_too_complex,
                                 yvo_e_partial_failure,
                                 yvo_e_buffer_too_small,
                                 yvo_e_out_of_bounds,
                                 yvo_e_invalid_argument,
                                 yvo_e_invalid_handle,
                                 yvo_e_reserved_alias,
                                 yvo_e_invalid_iterator,
                                 yvo_e_entry_too_large,
                                 yvo_e_alias_too_long,
                                 yvo_e_invalid_crypto_key,
                                 yvo_e_invalid_query,
                                 yvo_e_invalid_regex,
                                 yvo_e_unknown_user,
                                 yvo_e_uninitialized,
                                 yvo_e_host_not_found,
                                 yvo_e_timeout,
                                 yvo_e_connection_reset,
                                 yvo_e_unstable_cluster,
                                 yvo_e_try_again,
                                 yvo_e_not_connected,
                                 yvo_e_network_error,
                                 yvo_e_connection_refused,
                                 yvo_e_network_inbuf_too_small,
                                 yvo_e_system_local,
                                 yvo_e_internal_local,
                                 yvo_e_no_memory_local,
                                 yvo_e_clock_skew,
                                 yvo_e_login_failed,
                                 yvo_e_interrupted,
                                 yvo_e_async_pipe_full,
                                 yvo_e_system_remote,
                                 yvo_e_internal_remote,
                                 yvo_e_no_memory_remote,
                                 yvo_e_not_implemented,
                                 yvo_e_no_space_left,
                                 yvo_e_quota_exceeded,
                                 yvo_e_data_corruption};
    for (const yvo_error_t code : codes) {
        SCOPED_TRACE(yvo_error(code));
        EXPECT_EQ(yvo::client::is_failure(code), (code & 0x0F000000u) != 0);
    }
    // The examples the header gives.
    EXPECT_FALSE(yvo::client::is_failure(yvo_e_element_not_found));
    EXPECT_FALSE(yvo::client::is_failure(yvo_e_iterator_end));
    EXPECT_TRUE(yvo::client::is_failure(yvo_e_alias_not_found));
}

// query.h: a statement is cut into pieces of at most the handle's batch load
// of the shards its table holds; a load of 0 cuts nothing.
TEST(query_h, split_cuts_pieces_of_the_batch_load_of_shards)
{
    cluster nodes{{.nodes = 1}};
    open_handle h;
    ASSERT_EQ(yvo_connect(h, nodes.uri().c_str()), yvo_e_ok);
    yvo_query_result_t * result = nullptr;
    ASSERT_EQ(yvo_query(h, "CREATE TABLE t ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1d", &result),
              yvo_e_ok);
    yvo_release(h, result);
    // A row a day for 1000 days: the pieces are counted in the shards the
    // table holds.
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> values;
    for (std::int64_t d = 0; d < 1000; ++d) {
        times.push_back({1'704'067'200 + d * 86'400, 0});
        values.push_back(d);
    }
    const yvo_exp_batch_push_column_t column{"v", yvo_ts_column_int64, values.data()};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {times.size(), 1, times.data(), &column};
    ASSERT_EQ(yvo_exp_batch_push(h, yvo_exp_batch_push_fast, &table, nullptr, 1), yvo_e_ok);
    const auto pieces = [&] {
        yvo_string_t * texts = nullptr;
        std::size_t count = 0;
        EXPECT_EQ(yvo_query_split(h, "SELECT v FROM t IN RANGE(2024-01-01, +1000d)", &texts, &count),
                  yvo_e_ok)
            << last_error(h).second;
        for (std::size_t i = 0; i < count; ++i)
            yvo_release(h, texts[i].data);
        yvo_release(h, texts);
        return count;
    };
    EXPECT_EQ(pieces(), 4u); // 1000 days by 256
    ASSERT_EQ(yvo_option_set_client_max_batch_load(h, 100), yvo_e_ok);
    EXPECT_EQ(pieces(), 10u);
    ASSERT_EQ(yvo_option_set_client_max_batch_load(h, 0), yvo_e_ok);
    EXPECT_EQ(pieces(), 1u);
}

} // namespace YVO_FILE_ID
