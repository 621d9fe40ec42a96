#include "client/push/push_checks.hpp"
#include "errors/api_exception.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::client;

// The message of the api_exception `check` throws, or "" when it passes.
std::string refusal(const std::function<void()> & check, yvo_error_t expected = yvo_e_invalid_argument)
{
    try {
        check();
    } catch (const yvo::api_exception & e) {
        EXPECT_EQ(e.code(), expected);
        return e.what();
    }
    return {};
}

struct table_builder
{
    std::vector<yvo_timespec_t> times{{0, 0}, {1, 0}};
    std::vector<std::int64_t> ints{1, 2};
    std::vector<yvo_string_t> strings{{"a", 1}, {nullptr, 0}};
    std::vector<yvo_blob_t> blobs{{"b", 1}, {nullptr, 0}};
    std::vector<yvo_exp_batch_push_column_t> columns{{"i", yvo_ts_column_int64, ints.data()},
                                                     {"s", yvo_ts_column_string, strings.data()}};

    yvo_exp_batch_push_table_t table(const char * name = "t")
    {
        yvo_exp_batch_push_table_t t{};
        t.name = name;
        t.data = {times.size(), columns.size(), times.data(), columns.data()};
        return t;
    }
};

TEST(push_checks, options_are_checked_before_anything)
{
    EXPECT_EQ(refusal([] {
                  verify_options({static_cast<yvo_exp_batch_push_mode_t>(4), 0});
              }),
              "Unknown batch push mode (4)");
    EXPECT_EQ(refusal([] {
                  verify_options({yvo_exp_batch_push_fast, 4});
              }),
              "Invalid combination of push flags provided (4)");
    EXPECT_EQ(refusal([] { verify_options({yvo_exp_batch_push_async, 3}); }), "");

    table_builder b;
    auto t = b.table();
    EXPECT_EQ(refusal([&] {
                  verify_mode({yvo_exp_batch_push_transactional, 2}, {&t, 1});
              }),
              "Asynchronous client push is not supported for transactional batch push");
    EXPECT_EQ(refusal([&] {
                  verify_mode({yvo_exp_batch_push_transactional, 3}, {&t, 1});
              }),
              "Asynchronous client push is not supported for transactional batch push");
    EXPECT_EQ(refusal([&] { verify_mode({yvo_exp_batch_push_truncate, 2}, {&t, 1}); }), "");
}

TEST(push_checks, table_faults_name_their_place)
{
    struct fault
    {
        std::function<void(table_builder &, yvo_exp_batch_push_table_t &)> spoil;
        std::string message;
    };
    const std::vector<fault> faults{
        {[](auto &, auto & t) { t.name = nullptr; }, "Null pointer at tables[0].name"},
        {[](auto &, auto & t) { t.data.columns = nullptr; },
         "Null pointer at tables[0].data.columns (expected 2 columns)"},
        {[](auto & b, auto &) {
             b.times[1] = {0, -1};
         },
         "Invalid timestamp at data.timestamps[1], negative values are not allowed (tv_sec=0, tv_nsec=-1)"},
        {[](auto & b, auto &) {
             b.times[0] = {0, 1'000'000'000};
         },
         "Invalid timestamp at data.timestamps[0], nanoseconds cannot be more than 1 billion (tv_sec=0, "
         "tv_nsec=1000000000)"},
        {[](auto & b, auto &) {
             b.times[0] = {9'223'372'036, 854'775'807};
         },
         "Invalid timestamp at data.timestamps[0], the time is beyond the largest accepted one "
         "(tv_sec=9223372036, tv_nsec=854775807)"},
        {[](auto & b, auto &) { b.columns[1].name = nullptr; },
         "Null pointer at tables[0].data.columns[1].name"},
        {[](auto & b, auto &) { b.columns[0].data = nullptr; },
         "Null pointer at tables[0].data.columns[0].data (2 rows)"},
        {[](auto & b, auto &) { b.columns[0].data_type = yvo_ts_column_uninitialized; },
         "Uninitialized data type at tables[0].data.columns[0].data_type (2 rows)"},
        {[](auto & b, auto &) { b.columns[0].data_type = yvo_ts_column_symbol; },
         "Symbol type at tables[0].data.columns[0].data_type (use string type because it's how the data is "
         "stored client-side)"},
        {[](auto & b, auto &) { b.columns[0].data_type = static_cast<yvo_ts_column_type_t>(9); },
         "Unknown data type at tables[0].data.columns[0].data_type (9)"},
        {[](auto & b, auto &) {
             b.strings[0] = {"\xC3", 1};
         },
         "Invalid UTF-8 string of 1 bytes at tables[0].data.columns[1].data[0]"},
        // Only the length 0 makes a null pointer the NULL value; any other
        // length would be read from nowhere.
        {[](auto & b, auto &) {
             b.strings[1] = {nullptr, 3};
         },
         "Null pointer at tables[0].data.columns[1].data[1] (3 bytes)"},
        {[](auto & b, auto &) {
             b.blobs[1] = {nullptr, 5};
             b.columns[1] = {"b", yvo_ts_column_blob, b.blobs.data()};
         },
         "Null pointer at tables[0].data.columns[1].data[1] (5 bytes)"},
        {[](auto &, auto & t) { t.deduplication_mode = static_cast<yvo_exp_batch_deduplication_mode_t>(3); },
         "Unknown batch push options (3)"},
        {[](auto &, auto & t) { t.creation = static_cast<yvo_exp_batch_creation_mode_t>(2); },
         "Unknown batch push creation (2)"},
    };
    for (const auto & f : faults) {
        table_builder b;
        auto t = b.table();
        f.spoil(b, t);
        EXPECT_EQ(refusal([&] { verify_tables({&t, 1}); }), f.message);
    }
}

TEST(push_checks, accepted_edges)
{
    table_builder b;
    b.times[1] = {9'223'372'036, 854'775'806};
    auto t = b.table();
    EXPECT_EQ(refusal([&] { verify_tables({&t, 1}); }), "");

    // Without rows, data is not read; -1 passes, the symbol type does not.
    b.columns[0] = {"u", yvo_ts_column_uninitialized, nullptr};
    auto empty = b.table("e");
    empty.data.row_count = 0;
    EXPECT_EQ(refusal([&] { verify_tables({&empty, 1}); }), "");
    b.columns[0].data_type = yvo_ts_column_symbol;
    EXPECT_EQ(
        refusal([&] {
            verify_tables({&empty, 1});
        }),
        "Symbol type at tables[0].data.columns[0].data_type (use string type because it's how the data is "
        "stored client-side)");

    table_builder c;
    const yvo_exp_batch_push_table_t twice[] = {c.table("t"), c.table("t")};
    EXPECT_EQ(refusal([&] { verify_tables(twice); }),
              "Duplicated table name at tables[1].name (got 't' twice)");
}

// The order of each table's rows comes out of the same pass as their
// checks, also for times that need the checks row by row.
TEST(push_checks, tables_report_whether_their_rows_are_in_time_order)
{
    struct order_case
    {
        std::vector<yvo_timespec_t> times;
        char in_order;
    };
    const std::vector<order_case> cases{
        {{{0, 0}, {1, 0}}, 1},
        {{{1, 0}, {1, 0}}, 1},
        {{{1, 0}, {0, 999'999'999}}, 0},
        {{{1, 5}, {1, 4}}, 0},
        {{{9'223'372'036, 854'775'806}, {9'223'372'036, 1}}, 0},
        {{{0, 0}, {9'223'372'036, 854'775'806}}, 1},
    };
    for (const auto & c : cases) {
        table_builder b;
        b.times = c.times;
        auto t = b.table();
        const auto readings = verify_tables({&t, 1});
        ASSERT_EQ(readings.size(), 1u);
        EXPECT_EQ(readings[0].in_order, c.in_order != 0);
    }
    table_builder unordered;
    unordered.times = {{2, 0}, {1, 0}};
    table_builder ordered;
    const yvo_exp_batch_push_table_t both[] = {ordered.table("a"), unordered.table("b")};
    auto timeless = ordered.table("c");
    timeless.data.timestamps = nullptr;
    const yvo_exp_batch_push_table_t three[] = {both[0], both[1], timeless};
    const auto readings = verify_tables(three);
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_TRUE(readings[0].in_order);
    EXPECT_FALSE(readings[1].in_order);
    EXPECT_TRUE(readings[2].in_order);
}

// A string column's values are measured in the pass that checks their bytes,
// as the serializer measures them (a null value counts its length too);
// other columns are not measured.
TEST(push_checks, string_columns_are_measured_as_the_serializer_measures_them)
{
    const std::string text = "\xC3\xA9t\xC3\xA9 and a longer text, of more than 16 bytes";
    table_builder b;
    b.times = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    b.ints = {1, 2, 3, 4};
    b.strings = {{text.data(), 3}, {nullptr, 0}, {text.data(), text.size()}, {text.data() + 6, 9}};
    b.columns = {{"i", yvo_ts_column_int64, b.ints.data()}, {"s", yvo_ts_column_string, b.strings.data()}};
    auto t = b.table();
    const auto readings = verify_tables({&t, 1});
    ASSERT_EQ(readings.size(), 1u);
    ASSERT_EQ(readings[0].measures.size(), 2u);
    EXPECT_FALSE(readings[0].measures[0]);
    ASSERT_TRUE(readings[0].measures[1]);
    const auto expected = yvo::protocol::ts::measure_buffers(
        reinterpret_cast<const yvo::protocol::ts::byte_range *>(b.strings.data()), b.strings.size());
    EXPECT_EQ(readings[0].measures[1]->lengths, expected.lengths);
    EXPECT_EQ(readings[0].measures[1]->prefixes, expected.prefixes);
    EXPECT_EQ(readings[0].measures[1]->lengths, 3u + text.size() + 9);
}

// A table of many rows has its times and values read in pieces side by
// side; the faults still come in the order of a check of the times, then the
// columns, row by row, and the order of rows is read across the pieces.
TEST(push_checks, many_rows_keep_the_order_of_their_faults)
{
    constexpr std::size_t rows = std::size_t{1} << 19;
    table_builder b;
    b.times.resize(rows);
    for (std::size_t k = 0; k < rows; ++k)
        b.times[k] = {static_cast<std::int64_t>(k), 0};
    b.ints.assign(rows, 1);
    const std::string bad = "\xFF";
    b.strings.assign(rows, yvo_string_t{"a", 1});
    b.columns = {{"i", yvo_ts_column_int64, b.ints.data()}, {"s", yvo_ts_column_string, b.strings.data()}};
    auto t = b.table();
    const auto readings = verify_tables({&t, 1});
    EXPECT_TRUE(readings[0].in_order);
    EXPECT_EQ(readings[0].measures[1]->lengths, rows);

    b.strings[rows - 2] = {bad.data(), 1};
    EXPECT_EQ(refusal([&] {
                  verify_tables({&t, 1});
              }),
              fmt::format("Invalid UTF-8 string of 1 bytes at tables[0].data.columns[1].data[{}]", rows - 2));
    b.times[rows - 1] = {-1, 0};
    EXPECT_EQ(
        refusal([&] {
            verify_tables({&t, 1});
        }),
        fmt::format("Invalid timestamp at data.timestamps[{}], negative values are not allowed (tv_sec=-1, "
                    "tv_nsec=0)",
                    rows - 1));
    b.strings[rows - 2] = {"b", 1};
    b.times[rows - 1] = {0, 0};
    EXPECT_FALSE(verify_tables({&t, 1})[0].in_order);
    b.times[rows - 1] = {static_cast<std::int64_t>(rows - 1), 0};

    // Around the first row of the second piece (65 536 rows a piece).
    constexpr std::size_t second = 65'536;
    b.times[second] = {static_cast<std::int64_t>(second - 1), 0};
    EXPECT_TRUE(verify_tables({&t, 1})[0].in_order);
    b.times[second] = {static_cast<std::int64_t>(second - 2), 999'999'999};
    EXPECT_FALSE(verify_tables({&t, 1})[0].in_order);
    b.times[second] = {static_cast<std::int64_t>(second), 0};

    const std::string wide(300, 'w');
    b.strings[second - 1] = {wide.data(), wide.size()};
    const auto measured = verify_tables({&t, 1})[0].measures[1];
    EXPECT_EQ(measured->lengths, rows - 1 + wide.size());
    EXPECT_EQ(measured->prefixes, rows + 1);
    b.strings[5 * second + 3] = {bad.data(), 1};
    b.strings[second] = {nullptr, 4};
    EXPECT_EQ(refusal([&] {
                  verify_tables({&t, 1});
              }),
              "Null pointer at tables[0].data.columns[1].data[65536] (4 bytes)");
    b.strings[second] = {bad.data(), 1};
    b.strings[second - 1] = {bad.data(), 1};
    EXPECT_EQ(refusal([&] {
                  verify_tables({&t, 1});
              }),
              "Invalid UTF-8 string of 1 bytes at tables[0].data.columns[1].data[65535]");
}

TEST(push_checks, truncate_ranges_are_bounded_and_ordered)
{
    table_builder b;
    auto t = b.table();
    yvo_ts_range_t ranges[] = {{{0, 1}, {0, 0}}};
    t.truncate_ranges = ranges;
    t.truncate_range_count = 1;
    const yvo_exp_batch_options_t truncate{yvo_exp_batch_push_truncate, 0};
    EXPECT_EQ(refusal([&] {
                  verify_mode(truncate, {&t, 1});
              }),
              "Invalid range at tables[0].truncate_ranges[0] (range=(1970-01-01T00:00:00.000000001, "
              "1970-01-01T00:00:00.000000000))");
    ranges[0] = {{5, 0}, {5, 0}};
    EXPECT_EQ(refusal([&] { verify_mode(truncate, {&t, 1}); }), "");
    ranges[0] = {{0, 0}, {9'223'372'037, 0}};
    EXPECT_EQ(
        refusal([&] {
            verify_mode(truncate, {&t, 1});
        }),
        "Invalid timestamp at tables[0].truncate_ranges[0].end, the time is beyond the largest accepted one "
        "(tv_sec=9223372037, tv_nsec=0)");
    ranges[0] = {{-1, 0}, {0, 0}};
    EXPECT_NE(refusal([&] { verify_mode(truncate, {&t, 1}); }), "");
    // Other modes do not read the ranges.
    EXPECT_EQ(refusal([&] { verify_mode({yvo_exp_batch_push_fast, 0}, {&t, 1}); }), "");
    t.truncate_ranges = nullptr;
    EXPECT_EQ(refusal([&] {
                  verify_mode(truncate, {&t, 1});
              }),
              "Null pointer at tables[0].truncate_ranges (1 ranges)");
}

} // namespace YVO_FILE_ID
