// The random reader against the test cluster: its column and filter checks
// with their log texts, and fetches of every column kind, of no row, of
// unknown symbol codes and of results that are not rectangular.

#include "client/readers/random_reader.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/push/ts_batch_push.hpp"
#include "client/support/log_capture.hpp"
#include "client/support/symbol_entries.hpp"
#include "client/tables/ts_create.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;

constexpr std::int64_t hour = 3600;
constexpr std::int64_t base = 1000 * 86'400;

bool any_contains(const std::vector<std::string> & messages, std::string_view text)
{
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string & message) { return message.find(text) != std::string::npos; });
}

std::string text_of(const yvo_string_t & value)
{
    return {value.data, value.length};
}

// t: price double, n int64, sym symbol (px), note string, b blob, w
// timestamp; 1 h shards. Rows at 00:10, 00:40, 01:20 (two shards):
//   1.5 1 EURUSD "a"  "x"  {1, 0}
//   2.5 2 (null) (null) (null) {2, 0}
//   3.5 3 GBPUSD "cc" "yy" {3, 0}
struct table_t
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle writer{nodes};
    test_node::connected_handle handle{nodes};

    table_t()
    {
        const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                                   {"price", yvo_ts_column_double, nullptr},
                                                   {"n", yvo_ts_column_int64, nullptr},
                                                   {"sym", yvo_ts_column_symbol, "px"},
                                                   {"note", yvo_ts_column_string, nullptr},
                                                   {"b", yvo_ts_column_blob, nullptr},
                                                   {"w", yvo_ts_column_timestamp, nullptr}};
        EXPECT_EQ(ts_create(*writer, make_alias("t"), std::chrono::milliseconds{hour * 1000},
                            std::chrono::seconds{0}, std::span{columns}, false),
                  yvo_e_ok);
        const std::vector<yvo_timespec_t> times{{base + 600, 0}, {base + 2400, 0}, {base + 4800, 0}};
        const std::vector<double> price{1.5, 2.5, 3.5};
        const std::vector<std::int64_t> n{1, 2, 3};
        const std::vector<yvo_string_t> sym{{"EURUSD", 6}, {nullptr, 0}, {"GBPUSD", 6}};
        const std::vector<yvo_string_t> note{{"a", 1}, {nullptr, 0}, {"cc", 2}};
        const std::vector<yvo_blob_t> b{{"x", 1}, {nullptr, 0}, {"yy", 2}};
        const std::vector<yvo_timespec_t> w{{1, 0}, {2, 0}, {3, 0}};
        const yvo_exp_batch_push_column_t pushed[] = {
            {"price", yvo_ts_column_double, price.data()}, {"n", yvo_ts_column_int64, n.data()},
            {"sym", yvo_ts_column_string, sym.data()},     {"note", yvo_ts_column_string, note.data()},
            {"b", yvo_ts_column_blob, b.data()},           {"w", yvo_ts_column_timestamp, w.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {times.size(), 6, times.data(), pushed};
        EXPECT_EQ(ts_batch_table_push(*writer, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr), yvo_e_ok);
    }

    yvo_error_t init(std::vector<const char *> columns, std::string_view filter, random_reader *& reader)
    {
        yvo_random_reader_internal * made = nullptr;
        const auto code = ts_random_reader_init(*handle, make_alias("t"), columns, filter, made);
        reader = static_cast<random_reader *>(made);
        return code;
    }
};

const std::vector<yvo_ts_range_t> whole_day{{{base, 0}, {base + 24 * hour, 0}}};

TEST(random_reader, columns_and_filter_are_checked_with_their_texts)
{
    table_t t;
    test_support::log_capture logs;
    struct case_t
    {
        std::vector<const char *> columns;
        std::string filter;
        yvo_error_t code;
        const char * logged;
    };
    const std::vector<case_t> cases{
        {{}, "", yvo_e_invalid_argument, "the random reader requires at least one column"},
        {{"price"},
         "",
         yvo_e_invalid_argument,
         "the random reader requires the first column to be $timestamp"},
        {{nullptr},
         "",
         yvo_e_invalid_argument,
         "the random reader requires the first column to be $timestamp"},
        {{"$timestamp", "$timestamp"}, "", yvo_e_invalid_argument, "duplicate column name: $timestamp"},
        {{"$timestamp", "price", "price"}, "", yvo_e_invalid_argument, "duplicate column name: price"},
        {{"$timestamp", nullptr}, "", yvo_e_invalid_argument, "invalid column name"},
        {{"$timestamp", ""}, "", yvo_e_invalid_argument, "column name cannot be empty"},
        {{"$timestamp", "Price"}, "", yvo_e_column_not_found, "column Price is not found in table t"},
        {{"$timestamp", "price"}, "((", yvo_e_invalid_argument, "failed to parse the filter string ((: "},
    };
    for (const auto & c : cases) {
        random_reader * reader = nullptr;
        EXPECT_EQ(t.init(c.columns, c.filter, reader), c.code) << c.logged;
        EXPECT_EQ(reader, nullptr);
        EXPECT_TRUE(any_contains(logs.messages(), c.logged)) << c.logged;
    }
    EXPECT_EQ(t.handle->objects().tracked_pointers_count(), 0u);
}

TEST(random_reader, a_symbol_the_filter_names_but_its_table_lacks_fails_the_creation)
{
    // The preparation answers a code without severity: still a failure.
    table_t t;
    random_reader * reader = nullptr;
    EXPECT_NE(t.init({"$timestamp", "price"}, "WHERE sym = 'USDJPY'", reader), yvo_e_ok);
    EXPECT_EQ(reader, nullptr);
}

TEST(random_reader, every_column_kind_comes_back_in_request_order)
{
    table_t t;
    random_reader * reader = nullptr;
    ASSERT_EQ(t.init({"$timestamp", "w", "sym", "b", "n", "note", "price"}, "", reader), yvo_e_ok);
    yvo_exp_batch_push_table_data_t data{};
    ASSERT_EQ(reader->fetch(whole_day, data), yvo_e_ok);
    ASSERT_EQ(data.row_count, 3u);
    ASSERT_EQ(data.column_count, 6u);
    EXPECT_EQ(data.timestamps[0].tv_sec, base + 600);
    EXPECT_EQ(data.timestamps[2].tv_sec, base + 4800);
    const auto * columns = data.columns;
    EXPECT_STREQ(columns[0].name, "w");
    EXPECT_EQ(columns[0].data_type, yvo_ts_column_timestamp);
    EXPECT_EQ(static_cast<const yvo_timespec_t *>(columns[0].data)[1].tv_sec, 2);

    EXPECT_EQ(columns[1].data_type, yvo_ts_column_symbol);
    const auto * symbols = static_cast<const yvo_string_t *>(columns[1].data);
    EXPECT_EQ(text_of(symbols[0]), "EURUSD");
    EXPECT_EQ(symbols[1].data, nullptr);
    EXPECT_EQ(symbols[1].length, 0u);
    EXPECT_EQ(text_of(symbols[2]), "GBPUSD");

    const auto * blobs = static_cast<const yvo_blob_t *>(columns[2].data);
    EXPECT_EQ(std::string(static_cast<const char *>(blobs[2].content), blobs[2].content_length), "yy");
    EXPECT_EQ(blobs[1].content_length, 0u);

    EXPECT_EQ(static_cast<const std::int64_t *>(columns[3].data)[2], 3);
    const auto * notes = static_cast<const yvo_string_t *>(columns[4].data);
    EXPECT_EQ(text_of(notes[0]), "a");
    EXPECT_EQ(notes[1].data, nullptr);
    EXPECT_EQ(notes[1].length, 0u);
    EXPECT_EQ(static_cast<const double *>(columns[5].data)[1], 2.5);
}

TEST(random_reader, the_filter_and_the_ranges_choose_the_rows)
{
    table_t t;
    random_reader * reader = nullptr;
    ASSERT_EQ(t.init({"$timestamp", "n"}, "WHERE sym = 'GBPUSD' OR price < 2", reader), yvo_e_ok);
    yvo_exp_batch_push_table_data_t data{};
    ASSERT_EQ(reader->fetch(whole_day, data), yvo_e_ok);
    ASSERT_EQ(data.row_count, 2u);
    EXPECT_EQ(static_cast<const std::int64_t *>(data.columns[0].data)[0], 1);
    EXPECT_EQ(static_cast<const std::int64_t *>(data.columns[0].data)[1], 3);

    // Ranges go out as given: reversed order and overlaps are the select's.
    const std::vector<yvo_ts_range_t> ranges{{{base + 4000, 0}, {base + 5000, 0}},
                                             {{base, 0}, {base + 700, 0}},
                                             {{base + 500, 0}, {base + 650, 0}}};
    ASSERT_EQ(reader->fetch(ranges, data), yvo_e_ok);
    EXPECT_EQ(data.row_count, 2u);
}

TEST(random_reader, timestamps_alone_no_row_and_no_range)
{
    table_t t;
    random_reader * reader = nullptr;
    ASSERT_EQ(t.init({"$timestamp"}, "", reader), yvo_e_ok);
    yvo_exp_batch_push_table_data_t data{};
    ASSERT_EQ(reader->fetch(whole_day, data), yvo_e_ok);
    EXPECT_EQ(data.row_count, 3u);
    EXPECT_EQ(data.column_count, 0u);
    EXPECT_NE(data.timestamps, nullptr);

    random_reader * two = nullptr;
    ASSERT_EQ(t.init({"$timestamp", "price", "note"}, "", two), yvo_e_ok);
    const std::vector<yvo_ts_range_t> empty_hour{{{base + 10 * hour, 0}, {base + 11 * hour, 0}}};
    ASSERT_EQ(two->fetch(empty_hour, data), yvo_e_ok);
    EXPECT_EQ(data.row_count, 0u);
    EXPECT_EQ(data.column_count, 2u);
    EXPECT_EQ(data.timestamps, nullptr);
    EXPECT_EQ(data.columns, nullptr);

    const auto before = t.nodes.requests().size();
    ASSERT_EQ(two->fetch(std::span<const yvo_ts_range_t>{}, data), yvo_e_ok);
    EXPECT_EQ(data.row_count, 0u);
    EXPECT_EQ(data.timestamps, nullptr);
    EXPECT_EQ(t.nodes.requests().size(), before);
}

TEST(random_reader, a_code_its_symbol_table_lacks_reads_as_unknown)
{
    table_t t;
    // A fresh handle loads the table from the cluster, which lost one code.
    ASSERT_TRUE(test_support::remove_entry(t.nodes, "$yvo.symbols.code.px.1"));
    random_reader * reader = nullptr;
    ASSERT_EQ(t.init({"$timestamp", "sym"}, "", reader), yvo_e_ok);
    yvo_exp_batch_push_table_data_t data{};
    ASSERT_EQ(reader->fetch(whole_day, data), yvo_e_ok);
    ASSERT_EQ(data.row_count, 3u);
    const auto * symbols = static_cast<const yvo_string_t *>(data.columns[0].data);
    EXPECT_EQ(text_of(symbols[0]), "EURUSD");
    EXPECT_EQ(text_of(symbols[2]), "(unknown)");
}

TEST(random_reader, results_of_unequal_length_are_refused)
{
    table_t t;
    // The schema loses the symbol table of "sym": its codes can no longer
    // be placed, so that column stays shorter than the timestamps.
    t.nodes.change_stores([](test_node::stores & stores) {
        stores.tables.alter("t", [](test_node::table_store::definition & table) {
            for (auto & column : table.columns)
                if (column.name == "sym") column.symtable.clear();
        });
    });
    test_support::log_capture logs;
    random_reader * reader = nullptr;
    ASSERT_EQ(t.init({"$timestamp", "price", "sym"}, "", reader), yvo_e_ok);
    yvo_exp_batch_push_table_data_t data{};
    EXPECT_EQ(reader->fetch(whole_day, data), yvo_e_internal_local);
    EXPECT_EQ(data.timestamps, nullptr);
    EXPECT_EQ(data.columns, nullptr);
    EXPECT_TRUE(any_contains(logs.messages(), "the random reader results are not rectangular"));
    // The reader stays usable.
    EXPECT_EQ(reader->fetch(std::span<const yvo_ts_range_t>{}, data), yvo_e_ok);
}

TEST(random_reader, a_fetch_replaces_the_previous_rows)
{
    table_t t;
    random_reader * reader = nullptr;
    ASSERT_EQ(t.init({"$timestamp", "note"}, "", reader), yvo_e_ok);
    yvo_exp_batch_push_table_data_t first{};
    ASSERT_EQ(reader->fetch(whole_day, first), yvo_e_ok);
    ASSERT_EQ(first.row_count, 3u);
    EXPECT_EQ(text_of(static_cast<const yvo_string_t *>(first.columns[0].data)[2]), "cc");

    const std::vector<yvo_ts_range_t> last_row{{{base + 4000, 0}, {base + 5000, 0}}};
    yvo_exp_batch_push_table_data_t second{};
    ASSERT_EQ(reader->fetch(last_row, second), yvo_e_ok);
    ASSERT_EQ(second.row_count, 1u);
    EXPECT_EQ(second.timestamps[0].tv_sec, base + 4800);
    EXPECT_EQ(text_of(static_cast<const yvo_string_t *>(second.columns[0].data)[0]), "cc");
}

// Enough rows in one shard that their times, texts and blobs are placed in
// pieces side by side: each row comes back with its own time (333 us apart,
// across second boundaries) and its own bytes, every seventh one null.
TEST(random_reader, a_fetch_of_many_rows_gives_each_its_time_and_bytes)
{
    constexpr std::size_t rows = 70'000;
    test_node::cluster nodes{{.nodes = 1}};
    test_node::connected_handle handle{nodes};
    const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                               {"note", yvo_ts_column_string, nullptr},
                                               {"b", yvo_ts_column_blob, nullptr}};
    ASSERT_EQ(ts_create(*handle, make_alias("big"), std::chrono::milliseconds{hour * 1000},
                        std::chrono::seconds{0}, std::span{columns}, false),
              yvo_e_ok);
    const auto time_of = [](std::size_t r) {
        const auto ns = static_cast<std::int64_t>(r) * 333'000;
        return yvo_timespec_t{base + ns / 1'000'000'000, ns % 1'000'000'000};
    };
    const auto text = [](std::size_t r) { return r % 7 == 0 ? std::string{} : "row " + std::to_string(r); };
    std::vector<yvo_timespec_t> times;
    std::vector<std::string> texts;
    for (std::size_t r = 0; r < rows; ++r) {
        times.push_back(time_of(r));
        texts.push_back(text(r));
    }
    std::vector<yvo_string_t> notes;
    std::vector<yvo_blob_t> blobs;
    for (const auto & value : texts) {
        notes.push_back({value.empty() ? nullptr : value.data(), value.size()});
        blobs.push_back({value.empty() ? nullptr : value.data(), value.size()});
    }
    const yvo_exp_batch_push_column_t pushed[] = {{"note", yvo_ts_column_string, notes.data()},
                                                  {"b", yvo_ts_column_blob, blobs.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = "big";
    table.data = {rows, 2, times.data(), pushed};
    ASSERT_EQ(ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr), yvo_e_ok);

    yvo_random_reader_internal * made = nullptr;
    const std::vector<const char *> read{"$timestamp", "note", "b"};
    ASSERT_EQ(ts_random_reader_init(*handle, make_alias("big"), read, "", made), yvo_e_ok);
    auto & reader = *static_cast<random_reader *>(made);
    yvo_exp_batch_push_table_data_t data{};
    ASSERT_EQ(reader.fetch(whole_day, data), yvo_e_ok);
    ASSERT_EQ(data.row_count, rows);
    const auto * got_notes = static_cast<const yvo_string_t *>(data.columns[0].data);
    const auto * got_blobs = static_cast<const yvo_blob_t *>(data.columns[1].data);
    std::size_t wrong = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        const yvo_timespec_t expected = time_of(r);
        const std::string blob{static_cast<const char *>(got_blobs[r].content), got_blobs[r].content_length};
        wrong += data.timestamps[r].tv_sec != expected.tv_sec ||
                 data.timestamps[r].tv_nsec != expected.tv_nsec || text_of(got_notes[r]) != texts[r] ||
                 blob != texts[r] ||
                 (texts[r].empty() && (got_notes[r].data != nullptr || got_blobs[r].content != nullptr));
    }
    EXPECT_EQ(wrong, 0u);
    handle->objects().release(made);
}

} // namespace YVO_FILE_ID
