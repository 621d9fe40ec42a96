// The data road end to end through the flat interface, on a cluster of three
// test nodes: pushes that keep to one schema when another client changes the
// table, reads that give every row of overlapping ranges once, Arrow streams
// refused before anything in them is read, streamed reads that skip the
// shards without data, and a table created again that starts empty.

#include "api_test_support.hpp"
#include "read_rows.hpp"

#include "errors/map_error.hpp"
#include "node/test_node.hpp"
#include "serialization/protocol/ts/batch_push.hpp"
#include "serialization/protocol/ts/get_range.hpp"
#include "support/single_batch_stream.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
using yvo::test_node::cluster;

constexpr std::uint64_t day_ms = 86'400'000;
constexpr std::int64_t base_s = 1'700'000'000;
// The caller's schema asks for the table's own time to live.
constexpr std::size_t own_ttl = 9'223'372'036'854;

// Two clients of one cluster: what one changes, the other's caches still hold.
struct two_clients
{
    cluster nodes{{.nodes = 3}};
    open_handle a;
    open_handle b;

    two_clients()
    {
        EXPECT_EQ(yvo_connect(a, nodes.uri().c_str()), yvo_e_ok);
        EXPECT_EQ(yvo_connect(b, nodes.uri().c_str()), yvo_e_ok);
    }

    std::size_t sent(std::uint16_t number) const
    {
        std::size_t count = 0;
        for (const auto & request : nodes.requests())
            count += request.message == number;
        return count;
    }

    // The carried requests of `number`, alone or in lists (a read's list
    // to the table's owner also asks the definition).
    std::size_t carried(std::uint16_t number) const
    {
        std::size_t count = 0;
        for (const auto & request : nodes.requests())
            for (const auto & item : request.carried)
                count += item.message == number;
        return count;
    }
};

// "$timestamp", then `columns`.
yvo_error_t create(yvo_handle_t handle, const char * name, std::uint64_t shard_ms,
                   std::vector<yvo_ts_column_info_ex_t> columns, std::uint64_t ttl_ms = 0)
{
    columns.insert(columns.begin(), {"$timestamp", yvo_ts_column_timestamp, nullptr});
    return yvo_ts_create_ex(handle, name, shard_ms, columns.data(), columns.size(), ttl_ms);
}

// The table's schema in the handle's cache, as any earlier call would leave it.
void cache_schema(yvo_handle_t handle, const char * name)
{
    yvo_ts_metadata_t * metadata = nullptr;
    ASSERT_EQ(yvo_ts_get_table_metadata_cached(handle, name, &metadata), yvo_e_ok);
    yvo_release(handle, metadata);
}

// Rows of a double column "d" and an int64 column "i", pushed fast.
void push_doubles_and_ints(yvo_handle_t handle, const char * name, std::span<const yvo_timespec_t> times,
                           const double * doubles, const std::int64_t * ints)
{
    const yvo_exp_batch_push_column_t columns[] = {{"d", yvo_ts_column_double, doubles},
                                                   {"i", yvo_ts_column_int64, ints}};
    yvo_exp_batch_push_table_t table{};
    table.name = name;
    table.data = {times.size(), 2, times.data(), columns};
    ASSERT_EQ(yvo_exp_batch_push(handle, yvo_exp_batch_push_fast, &table, nullptr, 1), yvo_e_ok);
}

// Every column of every row of `ranges` (the whole table without any), by
// the bulk reader's flat blocks; "$table" left out.
std::vector<read_row> read_back(yvo_handle_t handle, const char * name,
                                const std::vector<yvo_ts_range_t> & ranges = {}, std::size_t block = 0)
{
    const yvo_bulk_reader_table_t table{name, ranges.data(), ranges.size()};
    yvo_bulk_reader_t reader = nullptr;
    const auto code = yvo_bulk_reader_fetch(handle, nullptr, 0, &table, 1, &reader);
    EXPECT_EQ(code, yvo_e_ok) << last_error(handle).second;
    if (code != yvo_e_ok) return {};
    auto rows = bulk_rows(handle, reader, block, 1);
    yvo_release(handle, reader);
    return rows;
}

read_row row_at(std::int64_t second, std::vector<std::string> cells)
{
    return {{second, 0}, std::move(cells)};
}

yvo_ts_range_t seconds(std::int64_t from, std::int64_t to)
{
    return {{from, 0}, {to, 0}};
}

TEST(data_road, one_push_uses_the_one_schema_it_checked)
{
    // Three rows of the columns each case pushes: x, and y when it is there.
    const yvo_timespec_t times[] = {{base_s, 0}, {base_s + 1, 0}, {base_s + 2, 0}};
    const std::int64_t ints[] = {1, 2, 3};
    const yvo_string_t texts[] = {{"one", 3}, {"two", 3}, {"three", 5}};

    struct case_
    {
        const char * what;
        std::vector<yvo_ts_column_info_ex_t> before;
        // What the other client does to the table.
        std::function<void(yvo_handle_t)> change;
        std::vector<yvo_exp_batch_push_column_t> pushed;
        std::vector<yvo_exp_batch_push_column_schema_t> schema;
        std::vector<read_row> expected;
    };
    const auto recreate = [](yvo_ts_column_type_t type) {
        return [type](yvo_handle_t other) {
            ASSERT_EQ(yvo_remove(other, "t"), yvo_e_ok);
            ASSERT_EQ(create(other, "t", day_ms, {{"x", type, nullptr}}), yvo_e_ok);
        };
    };
    const std::vector<case_> cases{
        {"an int64 column recreated as string: the strings are sent as strings",
         {{"x", yvo_ts_column_int64, nullptr}},
         recreate(yvo_ts_column_string),
         {{"x", yvo_ts_column_string, texts}},
         {{yvo_ts_column_string, 0, nullptr, "x"}},
         {row_at(base_s, {"one"}), row_at(base_s + 1, {"two"}), row_at(base_s + 2, {"three"})}},
        {"a string column recreated as int64: 8-byte values are read as 8 bytes",
         {{"x", yvo_ts_column_string, nullptr}},
         recreate(yvo_ts_column_int64),
         {{"x", yvo_ts_column_int64, ints}},
         {{yvo_ts_column_int64, 0, nullptr, "x"}},
         {row_at(base_s, {"1"}), row_at(base_s + 1, {"2"}), row_at(base_s + 2, {"3"})}},
        {"a column another client added takes the push at once",
         {{"x", yvo_ts_column_int64, nullptr}},
         [](yvo_handle_t other) {
             const yvo_ts_column_info_t added{"y", yvo_ts_column_string};
             ASSERT_EQ(yvo_ts_insert_columns(other, "t", &added, 1), yvo_e_ok);
         },
         {{"x", yvo_ts_column_int64, ints}, {"y", yvo_ts_column_string, texts}},
         {{yvo_ts_column_int64, 0, nullptr, "x"}, {yvo_ts_column_string, 1, nullptr, "y"}},
         {row_at(base_s, {"1", "one"}), row_at(base_s + 1, {"2", "two"}),
          row_at(base_s + 2, {"3", "three"})}},
    };
    for (const auto & c : cases) {
        for (const bool caller_schema : {false, true}) {
            SCOPED_TRACE(std::string{c.what} + (caller_schema ? ", caller's schema" : ", retrieved schema"));
            two_clients clients;
            ASSERT_EQ(create(clients.a, "t", day_ms, c.before), yvo_e_ok);
            cache_schema(clients.a, "t");
            c.change(clients.b);

            yvo_exp_batch_push_table_t table{};
            table.name = "t";
            table.data = {3, c.pushed.size(), times, c.pushed.data()};
            const yvo_exp_batch_push_table_schema_t schema{day_ms, own_ttl, c.schema.data(), c.schema.size()};
            const yvo_exp_batch_push_table_schema_t * schemas = caller_schema ? &schema : nullptr;
            ASSERT_EQ(yvo_exp_batch_push(clients.a, yvo_exp_batch_push_transactional, &table, &schemas, 1),
                      yvo_e_ok)
                << last_error(clients.a).second;
            if (!caller_schema) yvo_release(clients.a, schemas);
            EXPECT_EQ(read_back(clients.a, "t"), c.expected);
        }
    }
}

TEST(data_road, the_bulk_reader_decodes_by_the_schema_it_read)
{
    two_clients clients;
    ASSERT_EQ(create(clients.a, "t", day_ms, {{"x", yvo_ts_column_string, nullptr}}), yvo_e_ok);
    cache_schema(clients.a, "t");
    // The other client makes x an int64 column and fills it.
    ASSERT_EQ(yvo_remove(clients.b, "t"), yvo_e_ok);
    ASSERT_EQ(create(clients.b, "t", day_ms, {{"x", yvo_ts_column_int64, nullptr}}), yvo_e_ok);
    const yvo_timespec_t time{base_s, 0};
    const std::int64_t value = 12345;
    const yvo_exp_batch_push_column_t column{"x", yvo_ts_column_int64, &value};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {1, 1, &time, &column};
    ASSERT_EQ(yvo_exp_batch_push(clients.b, yvo_exp_batch_push_fast, &table, nullptr, 1), yvo_e_ok);

    const yvo_bulk_reader_table_t read{"t", nullptr, 0};
    const char * wanted[] = {"x"};
    yvo_bulk_reader_t reader = nullptr;
    ASSERT_EQ(yvo_bulk_reader_fetch(clients.a, wanted, 1, &read, 1, &reader), yvo_e_ok);
    yvo_exp_batch_push_table_data_t * data = nullptr;
    ASSERT_EQ(yvo_bulk_reader_get_data(reader, &data, 0), yvo_e_ok);
    ASSERT_EQ(data->row_count, 1u);
    ASSERT_EQ(data->columns[0].data_type, yvo_ts_column_int64);
    EXPECT_EQ(static_cast<const std::int64_t *>(data->columns[0].data)[0], 12345);
    yvo_release(clients.a, data);
    yvo_release(clients.a, reader);
}

TEST(data_road, a_caller_schema_of_another_shard_size_or_time_to_live_is_refused_before_sending)
{
    const struct
    {
        std::size_t shard_size;
        std::size_t ttl;
        const char * message;
    } cases[] = {
        {1'000, own_ttl, "Shard size mismatch in table_schemas[0]: expected 86400000, but got 1000"},
        {day_ms, 5'000, "TTL mismatch in table_schemas[0]: expected 0, but got 5000"},
        {day_ms, 7'500, "TTL mismatch in table_schemas[0]: expected 0, but got 7500"},
        // Beyond the shard sizes a table takes, the range is named.
        {0, own_ttl, "Invalid shard size in table_schemas[0]: shard_size must be greater than zero"},
        {9'223'372'036'855, own_ttl,
         "Invalid shard size in table_schemas[0]: shard_size must be within range [1, 9223372036854] "
         "milliseconds"},
        {static_cast<std::size_t>(-1), own_ttl,
         "Invalid shard size in table_schemas[0]: shard_size must be within range [1, 9223372036854] "
         "milliseconds"},
    };
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> values;
    for (std::int64_t i = 0; i < 10; ++i) {
        times.push_back({base_s + i, 0});
        values.push_back(i);
    }
    const yvo_exp_batch_push_column_t column{"x", yvo_ts_column_int64, values.data()};
    const yvo_exp_batch_push_column_schema_t column_schema{yvo_ts_column_int64, 0, nullptr, "x"};
    for (const auto & c : cases) {
        SCOPED_TRACE(c.message);
        two_clients clients;
        ASSERT_EQ(create(clients.a, "t", day_ms, {{"x", yvo_ts_column_int64, nullptr}}), yvo_e_ok);
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {times.size(), 1, times.data(), &column};
        const yvo_exp_batch_push_table_schema_t schema{c.shard_size, c.ttl, &column_schema, 1};
        const yvo_exp_batch_push_table_schema_t * schemas = &schema;
        EXPECT_EQ(yvo_exp_batch_push(clients.a, yvo_exp_batch_push_fast, &table, &schemas, 1),
                  yvo_e_invalid_argument);
        EXPECT_EQ(last_error(clients.a).second,
                  std::string{"at yvo_exp_batch_push_with_options: "} + c.message);
        EXPECT_EQ(clients.sent(yvo::protocol::ts::batch_push::number), 0u);
        EXPECT_TRUE(read_back(clients.a, "t").empty());
    }
}

TEST(data_road, overlapping_read_ranges_give_every_row_of_their_union_once)
{
    two_clients clients;
    // 80 rows, one a second, in shards of 10 s.
    ASSERT_EQ(create(clients.a, "t", 10'000, {{"x", yvo_ts_column_int64, nullptr}}), yvo_e_ok);
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> values;
    for (std::int64_t i = 0; i < 80; ++i) {
        times.push_back({base_s + i, 0});
        values.push_back(i);
    }
    const yvo_exp_batch_push_column_t column{"x", yvo_ts_column_int64, values.data()};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {times.size(), 1, times.data(), &column};
    ASSERT_EQ(yvo_exp_batch_push(clients.a, yvo_exp_batch_push_fast, &table, nullptr, 1), yvo_e_ok);

    const auto rows_between = [](std::int64_t from, std::int64_t to) {
        std::vector<read_row> rows;
        for (std::int64_t i = from; i < to; ++i)
            rows.push_back(row_at(base_s + i, {std::to_string(i)}));
        return rows;
    };
    const auto b = base_s;
    const struct
    {
        const char * what;
        std::vector<yvo_ts_range_t> ranges;
        std::vector<read_row> expected;
    } cases[] = {
        {"one range inside another", {seconds(b, b + 20), seconds(b + 5, b + 15)}, rows_between(0, 20)},
        {"the same range twice", {seconds(b, b + 20), seconds(b, b + 20)}, rows_between(0, 20)},
        {"a chain of overlaps",
         {seconds(b, b + 10), seconds(b + 5, b + 30), seconds(b + 20, b + 25)},
         rows_between(0, 30)},
        {"touching ranges", {seconds(b, b + 10), seconds(b + 10, b + 20)}, rows_between(0, 20)},
        {"an empty range among them",
         {seconds(b + 10, b + 10), seconds(b + 10, b + 12)},
         rows_between(10, 12)},
        {"ranges from before 1970", {seconds(-100, b + 3), seconds(-50, b + 1)}, rows_between(0, 3)},
        {"apart",
         {seconds(b, b + 2), seconds(b + 78, b + 200)},
         [&] {
             auto rows = rows_between(0, 2);
             for (auto & row : rows_between(78, 80))
                 rows.push_back(row);
             return rows;
         }()},
    };
    for (const auto & c : cases) {
        for (const std::size_t block : {std::size_t{0}, std::size_t{7}}) {
            SCOPED_TRACE(std::string{c.what} + ", blocks of " + std::to_string(block));
            EXPECT_EQ(read_back(clients.a, "t", c.ranges, block), c.expected);

            const yvo_bulk_reader_table_t read{"t", c.ranges.data(), c.ranges.size()};
            const char * wanted[] = {"$timestamp", "x"};
            yvo_bulk_reader_t reader = nullptr;
            ASSERT_EQ(yvo_bulk_reader_fetch(clients.a, wanted, 2, &read, 1, &reader), yvo_e_ok);
            std::vector<std::string> names;
            EXPECT_EQ(arrow_rows(clients.a, reader, block, names, 1), c.expected) << "Arrow";
            yvo_release(clients.a, reader);
        }
    }
}

// An Arrow stream built field by field, so that a test can break any one of
// them: "$timestamp" (date64), "i" (int64) and "s" (utf8), three rows.
struct handmade_stream : yvo::test::single_batch_stream
{
    std::vector<std::int64_t> times{base_s * 1000, base_s * 1000 + 1, base_s * 1000 + 2};
    std::vector<std::int64_t> ints{1, 2, 3};
    std::vector<std::int32_t> offsets{0, 1, 3, 6};
    std::string bytes{"abbccc"};
    std::vector<std::uint8_t> no_nulls{0xFF};
    const void * time_buffers[2] = {nullptr, nullptr};
    const void * int_buffers[2] = {nullptr, nullptr};
    const void * text_buffers[3] = {nullptr, nullptr, nullptr};
    const void * batch_buffers[1] = {nullptr};
    ArrowSchema fields[3]{};
    ArrowSchema * field_list[3] = {&fields[0], &fields[1], &fields[2]};
    ArrowArray columns[3]{};
    ArrowArray * column_list[3] = {&columns[0], &columns[1], &columns[2]};
    ArrowSchema dictionary{};

    handmade_stream()
    {
        time_buffers[1] = times.data();
        int_buffers[1] = ints.data();
        text_buffers[1] = offsets.data();
        text_buffers[2] = bytes.data();
        const char * formats[] = {"tdm", "l", "u"};
        const char * names[] = {"$timestamp", "i", "s"};
        const void ** buffers[] = {time_buffers, int_buffers, text_buffers};
        for (int c = 0; c < 3; ++c) {
            fields[c] = {formats[c], names[c],        nullptr, ARROW_FLAG_NULLABLE, 0, nullptr,
                         nullptr,    &release_schema, nullptr};
            columns[c] = {3, 0, 0, c == 2 ? 3 : 2, 0, buffers[c], nullptr, nullptr, &release_array, nullptr};
        }
        root = {"+s", "", nullptr, 0, 3, field_list, nullptr, &release_schema, nullptr};
        batch = {3, 0, 0, 1, 3, batch_buffers, column_list, nullptr, &release_array, nullptr};
        dictionary = {"u", "", nullptr, 0, 0, nullptr, nullptr, &release_schema, nullptr};
    }
};

TEST(data_road, malformed_arrow_streams_are_refused_before_they_are_read)
{
    const std::string bad_column = "error in arrow::ImportArray column ";
    const struct
    {
        const char * what;
        std::function<void(handmade_stream &)> breaks;
        yvo_error_t code;
        std::string message;
    } cases[] = {
        {"a schema announcing columns without the array of them", [](auto & s) { s.root.children = nullptr; },
         yvo_e_invalid_argument,
         "Invalid Arrow stream at tables[0] (the stream's schema announces columns it does not hold)"},
        {"a schema without one of its columns", [](auto & s) { s.field_list[1] = nullptr; },
         yvo_e_invalid_argument, "Invalid Arrow stream at tables[0] (the schema of column 1 is missing)"},
        {"a column without a format", [](auto & s) { s.fields[1].format = nullptr; }, yvo_e_invalid_argument,
         bad_column + "i"},
        {"a record batch without its children", [](auto & s) { s.batch.children = nullptr; },
         yvo_e_invalid_argument,
         "Unable to convert Arrow stream to table at tables[0] (a record batch does not match the stream's "
         "schema)"},
        {"a record batch of fewer children", [](auto & s) { s.batch.n_children = 2; }, yvo_e_invalid_argument,
         "Unable to convert Arrow stream to table at tables[0] (a record batch does not match the stream's "
         "schema)"},
        {"a record batch without one child", [](auto & s) { s.column_list[2] = nullptr; },
         yvo_e_invalid_argument, bad_column + "s"},
        {"a record batch whose offset and length pass its children's", [](auto & s) { s.batch.offset = 1; },
         yvo_e_invalid_argument, bad_column + "$timestamp"},
        {"a child shorter than the batch", [](auto & s) { s.columns[1].length = 2; }, yvo_e_invalid_argument,
         bad_column + "i"},
        {"a utf8 column with offsets and no bytes", [](auto & s) { s.text_buffers[2] = nullptr; },
         yvo_e_invalid_argument, bad_column + "s"},
        {"offsets that go back",
         [](auto & s) {
             s.offsets = {0, 3, 1, 6};
             s.text_buffers[1] = s.offsets.data();
         },
         yvo_e_invalid_argument, bad_column + "s"},
        {"a negative offset",
         [](auto & s) {
             s.offsets = {-1, 1, 3, 6};
             s.text_buffers[1] = s.offsets.data();
         },
         yvo_e_invalid_argument, bad_column + "s"},
        {"an int64 column of one buffer", [](auto & s) { s.columns[1].n_buffers = 1; },
         yvo_e_invalid_argument, bad_column + "i"},
        {"a column without its buffer list", [](auto & s) { s.columns[1].buffers = nullptr; },
         yvo_e_invalid_argument, bad_column + "i"},
        {"an int64 column without values", [](auto & s) { s.int_buffers[1] = nullptr; },
         yvo_e_invalid_argument, bad_column + "i"},
        {"nulls without a validity bitmap", [](auto & s) { s.columns[1].null_count = 1; },
         yvo_e_invalid_argument, bad_column + "i"},
        {"a negative child offset", [](auto & s) { s.columns[2].offset = -1; }, yvo_e_invalid_argument,
         bad_column + "s"},
        {"a dictionary column", [](auto & s) { s.fields[2].dictionary = &s.dictionary; },
         yvo_e_invalid_argument,
         "Column type mismatch in tables[0] ('t').columns[1] ('s'): expected string, but got dictionary"},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.what);
        two_clients clients;
        ASSERT_EQ(create(clients.a, "t", day_ms,
                         {{"i", yvo_ts_column_int64, nullptr}, {"s", yvo_ts_column_string, nullptr}}),
                  yvo_e_ok);
        handmade_stream source;
        c.breaks(source);
        yvo_exp_batch_push_arrow_t record{};
        record.name = "t";
        record.stream = source.stream();
        EXPECT_EQ(yvo_exp_batch_push_arrow(clients.a, yvo_exp_batch_push_fast, &record, nullptr, 1), c.code);
        EXPECT_EQ(last_error(clients.a).second, "at yvo_exp_batch_push_arrow_with_options: " + c.message);
        EXPECT_TRUE(source.released) << "the push took the stream over";
        EXPECT_EQ(record.stream.release, nullptr);
        EXPECT_TRUE(read_back(clients.a, "t").empty());
    }

    // Unbroken, the same stream pushes its rows; a batch offset inside the
    // children's length is honoured.
    for (const std::int64_t offset : {0, 1}) {
        two_clients clients;
        ASSERT_EQ(create(clients.a, "t", day_ms,
                         {{"i", yvo_ts_column_int64, nullptr}, {"s", yvo_ts_column_string, nullptr}}),
                  yvo_e_ok);
        handmade_stream source;
        source.batch.offset = offset;
        source.batch.length = 3 - offset;
        yvo_exp_batch_push_arrow_t record{};
        record.name = "t";
        record.stream = source.stream();
        ASSERT_EQ(yvo_exp_batch_push_arrow(clients.a, yvo_exp_batch_push_fast, &record, nullptr, 1), yvo_e_ok)
            << last_error(clients.a).second;
        const std::vector<read_row> all{{{base_s, 0}, {"1", "a"}},
                                        {{base_s, 1'000'000}, {"2", "bb"}},
                                        {{base_s, 2'000'000}, {"3", "ccc"}}};
        EXPECT_EQ(read_back(clients.a, "t"), std::vector<read_row>(all.begin() + offset, all.end()));
    }
}

TEST(data_road, an_arrow_push_retried_after_a_conflict_pushes_the_rows_it_read)
{
    two_clients clients;
    ASSERT_EQ(create(clients.a, "t", day_ms,
                     {{"i", yvo_ts_column_int64, nullptr}, {"s", yvo_ts_column_string, nullptr}}),
              yvo_e_ok);
    // Whichever node owns the shard refuses the first push with a conflict.
    clients.nodes.change_faults([](yvo::test_node::fault_switches & f) {
        for (auto & node : f.nodes)
            node.carried = {yvo::test_node::carried_fault::status, 1, yvo::client::map_error(yvo_e_conflict),
                            yvo::protocol::ts::batch_push::number};
    });
    handmade_stream source;
    yvo_exp_batch_push_arrow_t record{};
    record.name = "t";
    record.stream = source.stream();
    ASSERT_EQ(yvo_exp_batch_push_arrow(clients.a, yvo_exp_batch_push_transactional, &record, nullptr, 1),
              yvo_e_ok)
        << last_error(clients.a).second;
    EXPECT_EQ(clients.sent(yvo::protocol::ts::batch_push::number), 2u) << "pushed twice";
    EXPECT_EQ(read_back(clients.a, "t").size(), 3u);
}

// A fast push of two tables whose node refuses three of its eight shards as
// conflicts (the last two of the first table, the first of the second):
// each refused shard's rows are sent again from its own table and rows, and
// every row is stored once.
TEST(data_road, a_fast_push_of_two_tables_sends_each_refused_shard_s_own_rows_again)
{
    cluster nodes{{.nodes = 1}};
    open_handle handle;
    ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    constexpr std::int64_t hour_s = 3'600;
    for (const char * name : {"a", "b"})
        ASSERT_EQ(create(handle, name, hour_s * 1000, {{"i", yvo_ts_column_int64, nullptr}}), yvo_e_ok);
    const yvo_timespec_t times[] = {
        {base_s, 0}, {base_s + hour_s, 0}, {base_s + 2 * hour_s, 0}, {base_s + 3 * hour_s, 0}};
    const std::int64_t a_values[] = {10, 11, 12, 13};
    const std::int64_t b_values[] = {20, 21, 22, 23};
    const yvo_exp_batch_push_column_t a_columns[] = {{"i", yvo_ts_column_int64, a_values}};
    const yvo_exp_batch_push_column_t b_columns[] = {{"i", yvo_ts_column_int64, b_values}};
    yvo_exp_batch_push_table_t tables[2]{};
    tables[0].name = "a";
    tables[0].data = {4, 1, times, a_columns};
    tables[1].name = "b";
    tables[1].data = {4, 1, times, b_columns};
    nodes.change_faults([](yvo::test_node::fault_switches & f) {
        f.nodes.at(0).carried = {yvo::test_node::carried_fault::status, 3,
                                 yvo::client::map_error(yvo_e_conflict),
                                 yvo::protocol::ts::batch_push::number, 2};
    });
    ASSERT_EQ(yvo_exp_batch_push(handle, yvo_exp_batch_push_fast, tables, nullptr, 2), yvo_e_ok)
        << last_error(handle).second;
    bool spent = false;
    nodes.change_faults(
        [&](yvo::test_node::fault_switches & f) { spent = f.nodes.at(0).carried.times == 0; });
    ASSERT_TRUE(spent) << "the node refused fewer shards than three";
    for (const auto & [name, values] :
         {std::pair{"a", std::span{a_values}}, std::pair{"b", std::span{b_values}}}) {
        SCOPED_TRACE(name);
        std::vector<read_row> expected;
        for (std::size_t r = 0; r < 4; ++r)
            expected.push_back({times[r], {std::to_string(values[r])}});
        EXPECT_EQ(read_back(handle, name), expected);
    }
}

TEST(data_road, arrow_output_without_named_columns_holds_the_table_the_time_then_the_columns)
{
    two_clients clients;
    ASSERT_EQ(create(clients.a, "t", day_ms,
                     {{"d", yvo_ts_column_double, nullptr}, {"i", yvo_ts_column_int64, nullptr}}),
              yvo_e_ok);
    const yvo_timespec_t times[] = {{base_s, 1}, {base_s + 1, 2}, {base_s + 2, 3}};
    const double doubles[] = {0.5, 1.5, 2.5};
    const std::int64_t ints[] = {1, 2, 3};
    push_doubles_and_ints(clients.a, "t", times, doubles, ints);

    const yvo_bulk_reader_table_t read{"t", nullptr, 0};
    yvo_bulk_reader_t reader = nullptr;
    ASSERT_EQ(yvo_bulk_reader_fetch(clients.a, nullptr, 0, &read, 1, &reader), yvo_e_ok);
    std::vector<std::string> names;
    const auto rows = arrow_rows(clients.a, reader, 0, names);
    yvo_release(clients.a, reader);
    EXPECT_EQ(names, (std::vector<std::string>{"$table", "$timestamp", "d", "i"}));
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(rows[r].time.tv_sec, times[r].tv_sec);
        EXPECT_EQ(rows[r].time.tv_nsec, times[r].tv_nsec);
        EXPECT_EQ(rows[r].cells[0], "t");
        EXPECT_EQ(rows[r].cells[3], std::to_string(ints[r]));
    }
}

// The export of every column leads with "$table", which no table has: pushed
// back as it stands it is refused before anything is written, and an export
// of the named columns without it is pushed whole.
TEST(data_road, an_arrow_export_of_every_column_pushes_back_only_without_its_table_column)
{
    two_clients clients;
    const std::vector<yvo_ts_column_info_ex_t> columns{{"d", yvo_ts_column_double, nullptr},
                                                       {"i", yvo_ts_column_int64, nullptr}};
    for (const char * name : {"t", "u"})
        ASSERT_EQ(create(clients.a, name, day_ms, columns), yvo_e_ok);
    const yvo_timespec_t times[] = {{base_s, 1}, {base_s + 1, 2}};
    const double doubles[] = {0.5, 1.5};
    const std::int64_t ints[] = {1, 2};
    push_doubles_and_ints(clients.a, "t", times, doubles, ints);

    const auto push_export = [&](const char ** named, std::size_t count) {
        const yvo_bulk_reader_table_t read{"t", nullptr, 0};
        yvo_bulk_reader_t reader = nullptr;
        EXPECT_EQ(yvo_bulk_reader_fetch(clients.a, named, count, &read, 1, &reader), yvo_e_ok);
        ArrowArrayStream * stream = nullptr;
        EXPECT_EQ(yvo_bulk_reader_get_data_arrow(reader, &stream, 0), yvo_e_ok);
        yvo_exp_batch_push_arrow_t record{};
        record.name = "u";
        // The push takes the stream over: the handle's record keeps none.
        record.stream = *stream;
        stream->release = nullptr;
        const yvo_error_t code =
            yvo_exp_batch_push_arrow(clients.a, yvo_exp_batch_push_fast, &record, nullptr, 1);
        yvo_release(clients.a, stream);
        yvo_release(clients.a, reader);
        return code;
    };
    EXPECT_EQ(push_export(nullptr, 0), yvo_e_column_not_found);
    EXPECT_EQ(
        last_error(clients.a).second,
        "at yvo_exp_batch_push_arrow_with_options: Unknown column in tables[0] ('u').columns[0]: column "
        "'$table' not found in schema");
    EXPECT_TRUE(read_back(clients.a, "u").empty());
    const char * named[] = {"$timestamp", "d", "i"};
    ASSERT_EQ(push_export(named, 3), yvo_e_ok) << last_error(clients.a).second;
    EXPECT_EQ(read_back(clients.a, "u"), read_back(clients.a, "t"));
}

TEST(data_road, a_stream_skips_the_shard_windows_without_data)
{
    two_clients clients;
    // Shards of one second; rows 1000 s apart: 2001 windows, three of them
    // with data.
    ASSERT_EQ(create(clients.a, "t", 1'000, {{"x", yvo_ts_column_int64, nullptr}}), yvo_e_ok);
    const yvo_timespec_t times[] = {{base_s, 0}, {base_s + 1'000, 0}, {base_s + 2'000, 5}};
    const std::int64_t values[] = {0, 1, 2};
    const yvo_exp_batch_push_column_t column{"x", yvo_ts_column_int64, values};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {3, 1, times, &column};
    ASSERT_EQ(yvo_exp_batch_push(clients.a, yvo_exp_batch_push_fast, &table, nullptr, 1), yvo_e_ok);

    const std::vector<local_column> columns{{"x", yvo_ts_column_int64}};
    const yvo_ts_column_info_t info{"x", yvo_ts_column_int64};
    const std::vector<read_row> expected{{times[0], {"0"}}, {times[1], {"1"}}, {times[2], {"2"}}};
    const yvo_ts_range_t ranges[] = {seconds(base_s - 10, base_s + 2'001)};
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "at once");
        yvo_local_table_t reader = nullptr;
        ASSERT_EQ(yvo_ts_local_table_init(clients.a, "t", &info, 1, &reader), yvo_e_ok);
        const auto before = clients.carried(yvo::protocol::ts::get_range::number);
        ASSERT_EQ(streamed ? yvo_ts_table_stream_ranges(reader, ranges, 1)
                           : yvo_ts_table_get_ranges(reader, ranges, 1),
                  yvo_e_ok);
        EXPECT_EQ(local_rows(clients.a, reader, columns), expected);
        // One request per node and column for each window read.
        const auto windows = (clients.carried(yvo::protocol::ts::get_range::number) - before) / 3;
        EXPECT_EQ(windows, streamed ? 3u : 1u);
        yvo_release(clients.a, reader);
    }
}

TEST(data_road, a_table_removed_and_created_again_starts_empty)
{
    two_clients clients;
    const std::vector<yvo_ts_column_info_ex_t> definition{{"x", yvo_ts_column_int64, nullptr}};
    ASSERT_EQ(create(clients.a, "t", day_ms, definition), yvo_e_ok);
    const auto push = [&](std::int64_t first, std::size_t count) {
        std::vector<yvo_timespec_t> times;
        std::vector<std::int64_t> values;
        for (std::size_t i = 0; i < count; ++i) {
            times.push_back({base_s + first + static_cast<std::int64_t>(i), 0});
            values.push_back(first + static_cast<std::int64_t>(i));
        }
        const yvo_exp_batch_push_column_t column{"x", yvo_ts_column_int64, values.data()};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {count, 1, times.data(), &column};
        ASSERT_EQ(yvo_exp_batch_push(clients.a, yvo_exp_batch_push_transactional, &table, nullptr, 1),
                  yvo_e_ok);
    };
    push(0, 5);
    ASSERT_EQ(read_back(clients.a, "t").size(), 5u);
    // The other client removes it and makes it again, the same.
    ASSERT_EQ(yvo_remove(clients.b, "t"), yvo_e_ok);
    ASSERT_EQ(create(clients.b, "t", day_ms, definition), yvo_e_ok);

    const yvo_ts_range_t whole[] = {seconds(0, base_s * 2)};
    const std::vector<local_column> columns{{"x", yvo_ts_column_int64}};
    const yvo_ts_column_info_t info{"x", yvo_ts_column_int64};
    const auto every_reader = [&](std::vector<read_row> expected) {
        for (auto * handle : {clients.a.get(), clients.b.get()}) {
            EXPECT_EQ(read_back(handle, "t"), expected) << "bulk reader";
            for (const bool streamed : {false, true}) {
                yvo_local_table_t reader = nullptr;
                ASSERT_EQ(yvo_ts_local_table_init(handle, "t", &info, 1, &reader), yvo_e_ok);
                ASSERT_EQ(streamed ? yvo_ts_table_stream_ranges(reader, whole, 1)
                                   : yvo_ts_table_get_ranges(reader, whole, 1),
                          yvo_e_ok);
                EXPECT_EQ(local_rows(handle, reader, columns), expected)
                    << (streamed ? "streamed" : "local reader");
                yvo_release(handle, reader);
            }
        }
    };
    every_reader({});
    push(100, 2);
    every_reader({row_at(base_s + 100, {"100"}), row_at(base_s + 101, {"101"})});
}

} // namespace YVO_FILE_ID
