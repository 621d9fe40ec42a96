#include "api_test_support.hpp"
#include "query_table.hpp"

#include "node/test_node.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;

constexpr std::int64_t day = 86'400;

boost::asio::const_buffer range(std::string_view text)
{
    return {text.data(), text.size()};
}

// "$timestamp" and double, int64, string, blob and timestamp columns, daily shards.
yvo::kernel::ts_root wide_schema()
{
    using yvo::kernel::column_type;
    yvo::kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{day * 1000};
    schema.columns = {{range("d"), column_type::double_, 0, {}},
                      {range("i"), column_type::int64, 1, {}},
                      {range("s"), column_type::string, 2, {}},
                      {range("b"), column_type::blob, 3, {}},
                      {range("t"), column_type::timestamp, 4, {}}};
    return schema;
}

struct wide_rows
{
    std::vector<yvo_timespec_t> times;
    std::vector<double> doubles;
    std::vector<std::int64_t> ints;
    std::vector<std::string> texts;
    std::vector<yvo_string_t> strings;
    std::vector<yvo_blob_t> blobs;
    std::vector<yvo_timespec_t> stamps;
    std::vector<yvo_exp_batch_push_column_t> columns;

    // `count` rows over three days, pushed in reverse time order.
    explicit wide_rows(std::size_t count)
    {
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = count - 1 - k;
            times.push_back(
                {2000 * day + static_cast<std::int64_t>(i % 3) * day + static_cast<std::int64_t>(i), 0});
            doubles.push_back(static_cast<double>(i) / 2);
            ints.push_back(static_cast<std::int64_t>(i));
            texts.push_back("row " + std::to_string(i));
            stamps.push_back({static_cast<std::int64_t>(i), 5});
        }
        for (const auto & text : texts) {
            strings.push_back({text.data(), text.size()});
            blobs.push_back({text.data(), text.size()});
        }
        columns = {{"d", yvo_ts_column_double, doubles.data()},
                   {"i", yvo_ts_column_int64, ints.data()},
                   {"s", yvo_ts_column_string, strings.data()},
                   {"b", yvo_ts_column_blob, blobs.data()},
                   {"t", yvo_ts_column_timestamp, stamps.data()}};
    }

    yvo_exp_batch_push_table_t table(const char * name = "wide")
    {
        yvo_exp_batch_push_table_t t{};
        t.name = name;
        t.data = {times.size(), columns.size(), times.data(), columns.data()};
        return t;
    }
};

struct connected
{
    yvo::test_node::cluster nodes{yvo::test_node::cluster_options{3, 0}};
    open_handle handle;

    connected()
    {
        nodes.tables().put("wide", wide_schema());
        EXPECT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    }

    std::vector<yvo::test_node::pushed_row> rows(const std::string & table = "wide")
    {
        std::vector<yvo::test_node::pushed_row> all;
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            const auto part = nodes.pushes(n).rows(table);
            all.insert(all.end(), part.begin(), part.end());
        }
        std::stable_sort(all.begin(), all.end(),
                         [](const auto & a, const auto & b) { return a.time_ns < b.time_ns; });
        return all;
    }
};

TEST(batch_push_end_to_end, three_thousand_rows_over_three_shards_in_every_mode)
{
    for (const auto mode : {yvo_exp_batch_push_transactional, yvo_exp_batch_push_truncate,
                            yvo_exp_batch_push_fast, yvo_exp_batch_push_async}) {
        connected c;
        wide_rows r{3000};
        const auto table = r.table();
        ASSERT_EQ(yvo_exp_batch_push(c.handle, mode, &table, nullptr, 1), yvo_e_ok)
            << last_error(c.handle).second;
        const auto got = c.rows();
        ASSERT_EQ(got.size(), 3000u) << mode;
        std::size_t shards = 0;
        for (std::size_t n = 0; n < c.nodes.size(); ++n)
            shards += c.nodes.pushes(n).shards("wide").size();
        EXPECT_EQ(shards, 3u);
        // The first row in time is row 0 of day 2000.
        const auto & first = got.front();
        EXPECT_EQ(first.time_ns, 2000 * day * 1'000'000'000);
        EXPECT_EQ(first.cells.at("i"), "0");
        EXPECT_EQ(first.cells.at("s"), "row 0");
        EXPECT_EQ(first.cells.at("b"), "row 0");
        EXPECT_EQ(first.cells.at("t"), "0.5");
        const auto & second = got[1];
        EXPECT_EQ(second.cells.at("i"), "3");
        double value = 0;
        const auto bits = std::stoll(second.cells.at("d"));
        std::memcpy(&value, &bits, sizeof value);
        EXPECT_EQ(value, 1.5);
    }
}

TEST(batch_push_end_to_end, failures_write_nothing_and_name_their_cause)
{
    connected c;
    wide_rows r{10};
    auto missing = r.table("missing");
    EXPECT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_fast, &missing, nullptr, 1),
              yvo_e_alias_not_found);
    r.columns[1].data_type = yvo_ts_column_double;
    auto wrong = r.table();
    EXPECT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_fast, &wrong, nullptr, 1),
              yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second,
              "at yvo_exp_batch_push_with_options: Column type mismatch in tables[0] "
              "('wide').columns[1] ('i'): expected int64, but got double");
    EXPECT_TRUE(c.rows().empty());
}

// An Arrow stream over record batches built in the test.
struct test_stream
{
    struct column
    {
        std::string format;
        std::string name;
        std::vector<std::int64_t> words;
        std::vector<std::int32_t> offsets;
        std::string bytes;
        std::vector<std::uint8_t> validity;
    };
    std::vector<std::vector<column>> batches;
    std::size_t next = 0;

    // Arrays and schemas the stream hands out own nothing: the stream outlives them.
    struct array_state
    {
        std::vector<const void *> buffers;
        std::vector<ArrowArray> children;
        std::vector<ArrowArray *> child_pointers;
        std::vector<std::vector<const void *>> child_buffers;
    };
    std::vector<std::unique_ptr<array_state>> states;
    std::vector<ArrowSchema> fields;
    std::vector<ArrowSchema *> field_pointers;
    bool released = false;

    static void release_schema(ArrowSchema * s) { s->release = nullptr; }
    static void release_array(ArrowArray * a) { a->release = nullptr; }

    static int get_schema(ArrowArrayStream * stream, ArrowSchema * out)
    {
        auto & self = *static_cast<test_stream *>(stream->private_data);
        const auto & first = self.batches.front();
        self.fields.assign(first.size(), ArrowSchema{});
        self.field_pointers.clear();
        for (std::size_t c = 0; c < first.size(); ++c) {
            self.fields[c] = {first[c].format.c_str(),
                              first[c].name.c_str(),
                              nullptr,
                              2,
                              0,
                              nullptr,
                              nullptr,
                              &release_schema,
                              nullptr};
            self.field_pointers.push_back(&self.fields[c]);
        }
        *out = {"+s",
                "",
                nullptr,
                0,
                static_cast<std::int64_t>(first.size()),
                self.field_pointers.data(),
                nullptr,
                &release_schema,
                nullptr};
        return 0;
    }

    static int get_next(ArrowArrayStream * stream, ArrowArray * out)
    {
        auto & self = *static_cast<test_stream *>(stream->private_data);
        if (self.next == self.batches.size()) {
            *out = ArrowArray{};
            return 0;
        }
        const auto & batch = self.batches[self.next++];
        auto state = std::make_unique<array_state>();
        state->children.resize(batch.size());
        state->child_buffers.resize(batch.size());
        std::int64_t length = 0;
        for (std::size_t c = 0; c < batch.size(); ++c) {
            const auto & col = batch[c];
            auto & buffers = state->child_buffers[c];
            const void * validity = col.validity.empty() ? nullptr : col.validity.data();
            std::int64_t rows = 0;
            std::int64_t nulls = 0;
            if (col.format == "u" || col.format == "z") {
                buffers = {validity, col.offsets.data(), col.bytes.data()};
                rows = static_cast<std::int64_t>(col.offsets.size()) - 1;
            } else {
                buffers = {validity, col.words.data()};
                rows = static_cast<std::int64_t>(col.words.size());
            }
            for (std::int64_t k = 0; validity && k < rows; ++k)
                nulls += (col.validity[k / 8] >> (k % 8) & 1) == 0;
            length = rows;
            state->children[c] = {rows,
                                  nulls,
                                  0,
                                  static_cast<std::int64_t>(buffers.size()),
                                  0,
                                  buffers.data(),
                                  nullptr,
                                  nullptr,
                                  &release_array,
                                  nullptr};
            state->child_pointers.push_back(&state->children[c]);
        }
        state->buffers = {nullptr};
        *out = {length,
                0,
                0,
                1,
                static_cast<std::int64_t>(batch.size()),
                state->buffers.data(),
                state->child_pointers.data(),
                nullptr,
                &release_array,
                nullptr};
        self.states.push_back(std::move(state));
        return 0;
    }

    static const char * last_error(ArrowArrayStream *) { return "no error"; }
    static void release(ArrowArrayStream * stream)
    {
        static_cast<test_stream *>(stream->private_data)->released = true;
        stream->release = nullptr;
    }

    ArrowArrayStream stream() { return {&get_schema, &get_next, &last_error, &release, this}; }
};

test_stream::column int64_column(std::string name, std::vector<std::int64_t> values,
                                 std::vector<std::uint8_t> valid = {})
{
    return {"l", std::move(name), std::move(values), {}, {}, std::move(valid)};
}

TEST(batch_push_end_to_end, arrow_streams_are_converted_and_pushed)
{
    connected c;
    c.nodes.tables().put("arrow", [] {
        auto schema = wide_schema();
        schema.columns.resize(3);
        return schema;
    }());
    test_stream source;
    // Two record batches: times as date64 milliseconds (1500 ms is {1, 500000000});
    // an int64 null becomes the smallest 64-bit value, a string null an empty value.
    source.batches.push_back({{"tdm", "$timestamp", {2000 * day * 1000 + 1500}, {}, {}, {}},
                              int64_column("i", {7}),
                              {"g", "d", {0}, {}, {}, {}},
                              {"u", "s", {}, {0, 2}, "ab", {}}});
    source.batches.push_back({{"tdm", "$timestamp", {2000 * day * 1000, 2000 * day * 1000 + 1}, {}, {}, {}},
                              int64_column("i", {8, 9}, {0b01}),
                              {"g", "d", {0, 0}, {}, {}, {0b10}},
                              {"u", "s", {}, {0, 1, 1}, "c", {0b01}}});
    yvo_exp_batch_push_arrow_t record{};
    record.name = "arrow";
    record.stream = source.stream();
    ASSERT_EQ(yvo_exp_batch_push_arrow(c.handle, yvo_exp_batch_push_fast, &record, nullptr, 1), yvo_e_ok)
        << last_error(c.handle).second;
    EXPECT_TRUE(source.released);
    const auto got = c.rows("arrow");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].time_ns, 2000 * day * 1'000'000'000);
    EXPECT_EQ(got[0].cells.at("i"), "8");
    EXPECT_EQ(got[0].cells.at("d"), std::to_string(static_cast<std::int64_t>(0x7ff8000000000000)));
    EXPECT_EQ(got[0].cells.at("s"), "c");
    EXPECT_EQ(got[1].cells.at("i"), std::to_string(INT64_MIN));
    EXPECT_EQ(got[1].cells.at("s"), "");
    EXPECT_EQ(got[2].time_ns, 2000 * day * 1'000'000'000 + 1'500'000'000);
    EXPECT_EQ(got[2].cells.at("s"), "ab");
}

TEST(batch_push_end_to_end, arrow_types_that_cannot_be_pushed_are_refused)
{
    connected c;
    {
        test_stream source;
        source.batches.push_back({int64_column("$timestamp", {1}), int64_column("i", {1})});
        yvo_exp_batch_push_arrow_t record{};
        record.name = "wide";
        record.stream = source.stream();
        EXPECT_EQ(yvo_exp_batch_push_arrow(c.handle, yvo_exp_batch_push_fast, &record, nullptr, 1),
                  yvo_e_invalid_argument);
        EXPECT_EQ(last_error(c.handle).second,
                  "at yvo_exp_batch_push_arrow_with_options: Wrong arrow::Array timestamp type");
        EXPECT_TRUE(source.released);
    }
    EXPECT_TRUE(c.rows().empty());
}

// A column of an Arrow kind that no table column takes is refused as a
// supported kind in the wrong column is: yvo_e_invalid_argument, naming the
// table, the column, the column's type and the kind given; the first column
// in record order that does not fit is the one named.
TEST(batch_push_end_to_end, arrow_kinds_no_column_takes_are_named_with_their_table_and_column)
{
    const std::string mismatch =
        "at yvo_exp_batch_push_arrow_with_options: Column type mismatch in tables[0] ('wide')";
    auto single = [](std::string format, std::string name) {
        return test_stream::column{std::move(format), std::move(name), {0}, {}, {}, {}};
    };
    const struct
    {
        const char * what;
        std::vector<test_stream::column> columns;
        yvo_error_t code;
        std::string message;
    } cases[] = {
        {"int32 for an int64",
         {single("i", "i")},
         yvo_e_invalid_argument,
         mismatch + ".columns[0] ('i'): expected int64, but got int32"},
        {"float32 for a double",
         {single("f", "d")},
         yvo_e_invalid_argument,
         mismatch + ".columns[0] ('d'): expected double, but got float32"},
        {"int8",
         {single("c", "i")},
         yvo_e_invalid_argument,
         mismatch + ".columns[0] ('i'): expected int64, but got int8"},
        {"uint64",
         {single("L", "i")},
         yvo_e_invalid_argument,
         mismatch + ".columns[0] ('i'): expected int64, but got uint64"},
        {"boolean",
         {single("b", "i")},
         yvo_e_invalid_argument,
         mismatch + ".columns[0] ('i'): expected int64, but got boolean"},
        {"large string for a string",
         {single("U", "s")},
         yvo_e_invalid_argument,
         mismatch + ".columns[0] ('s'): expected string, but got large string"},
        {"date32 for a timestamp",
         {single("tdD", "t")},
         yvo_e_invalid_argument,
         mismatch + ".columns[0] ('t'): expected timestamp, but got date32"},
        {"list for a blob",
         {single("+l", "b")},
         yvo_e_invalid_argument,
         mismatch + ".columns[0] ('b'): expected blob, but got list"},
        {"a kind without a name of ours",
         {single("w:16", "b")},
         yvo_e_invalid_argument,
         mismatch + ".columns[0] ('b'): expected blob, but got format 'w:16'"},
        {"after a column that fits",
         {int64_column("i", {1}), single("i", "d")},
         yvo_e_invalid_argument,
         mismatch + ".columns[1] ('d'): expected double, but got int32"},
        {"after a supported kind in the wrong column",
         {single("g", "i"), single("i", "d")},
         yvo_e_invalid_argument,
         mismatch + ".columns[0] ('i'): expected int64, but got double"},
        {"in a column the table lacks",
         {single("i", "nope")},
         yvo_e_column_not_found,
         "at yvo_exp_batch_push_arrow_with_options: Unknown column in tables[0] ('wide').columns[0]: column "
         "'nope' "
         "not found in schema"},
        {"as the row times",
         {single("i", "$timestamp")},
         yvo_e_invalid_argument,
         "at yvo_exp_batch_push_arrow_with_options: Wrong arrow::Array timestamp type"},
    };
    for (const auto & k : cases) {
        SCOPED_TRACE(k.what);
        connected c;
        test_stream source;
        source.batches.emplace_back();
        if (k.columns.front().name != "$timestamp")
            source.batches.back().push_back({"tdm", "$timestamp", {2000 * day * 1000}, {}, {}, {}});
        source.batches.back().insert(source.batches.back().end(), k.columns.begin(), k.columns.end());
        yvo_exp_batch_push_arrow_t record{};
        record.name = "wide";
        record.stream = source.stream();
        EXPECT_EQ(yvo_exp_batch_push_arrow(c.handle, yvo_exp_batch_push_fast, &record, nullptr, 1), k.code);
        EXPECT_EQ(last_error(c.handle).second, k.message);
        EXPECT_TRUE(source.released);
        EXPECT_TRUE(c.rows().empty());
    }

    // The second of two records is named, and the first one's rows are not written.
    connected c;
    c.nodes.tables().put("other", wide_schema());
    test_stream fits;
    fits.batches.push_back({{"tdm", "$timestamp", {2000 * day * 1000}, {}, {}, {}}, int64_column("i", {1})});
    test_stream refused;
    refused.batches.push_back({{"tdm", "$timestamp", {2000 * day * 1000}, {}, {}, {}}, single("i", "i")});
    yvo_exp_batch_push_arrow_t records[2]{};
    records[0].name = "wide";
    records[0].stream = fits.stream();
    records[1].name = "other";
    records[1].stream = refused.stream();
    for (const auto mode : {yvo_exp_batch_push_transactional, yvo_exp_batch_push_fast}) {
        EXPECT_EQ(yvo_exp_batch_push_arrow(c.handle, mode, records, nullptr, 2), yvo_e_invalid_argument);
        EXPECT_EQ(last_error(c.handle).second,
                  "at yvo_exp_batch_push_arrow_with_options: Column type mismatch in "
                  "tables[1] ('other').columns[0] ('i'): expected int64, but got int32");
        EXPECT_TRUE(fits.released);
        EXPECT_TRUE(refused.released);
        // The streams were taken over: a second call finds them released.
        records[0].stream = fits.stream();
        records[1].stream = refused.stream();
        fits.next = refused.next = 0;
        fits.released = refused.released = false;
    }
    EXPECT_TRUE(c.rows().empty());
    EXPECT_TRUE(c.rows("other").empty());

    // A table that does not exist is reported as for any Arrow push.
    test_stream lost;
    lost.batches.push_back({{"tdm", "$timestamp", {2000 * day * 1000}, {}, {}, {}}, single("i", "i")});
    yvo_exp_batch_push_arrow_t record{};
    record.name = "absent";
    record.stream = lost.stream();
    EXPECT_EQ(yvo_exp_batch_push_arrow(c.handle, yvo_exp_batch_push_fast, &record, nullptr, 1),
              yvo_e_alias_not_found);
}

// A table made without "$timestamp" has no place for row times: its rows are
// stored and read back whether or not the push gives times, in every mode,
// and the times given are not kept.
TEST(batch_push_end_to_end, rows_pushed_with_times_into_a_table_without_timestamps_are_kept)
{
    connected c;
    const auto created = yvo::api::test_support::run_query(c.handle, "CREATE TABLE g (x INT64, s STRING)");
    ASSERT_EQ(created.code, yvo_e_ok) << created.message;
    std::vector<std::vector<std::string>> expected;
    std::int64_t next = 0;
    for (const auto mode : {yvo_exp_batch_push_transactional, yvo_exp_batch_push_truncate,
                            yvo_exp_batch_push_fast, yvo_exp_batch_push_async}) {
        for (const bool timed : {true, false}) {
            // Times out of order, over several days: sorting must not lose or mix rows.
            std::vector<yvo_timespec_t> times{{3 * day, 0}, {day, 5}, {2 * day, 0}};
            std::vector<std::int64_t> ints{next, next + 1, next + 2};
            std::vector<std::string> texts{"a" + std::to_string(next), "b" + std::to_string(next),
                                           "c" + std::to_string(next)};
            std::vector<yvo_string_t> strings;
            for (std::size_t r = 0; r < 3; ++r) {
                strings.push_back({texts[r].data(), texts[r].size()});
                expected.push_back({std::to_string(ints[r]), texts[r]});
            }
            next += 3;
            const yvo_exp_batch_push_column_t columns[2] = {{"x", yvo_ts_column_int64, ints.data()},
                                                            {"s", yvo_ts_column_string, strings.data()}};
            yvo_exp_batch_push_table_t table{};
            table.name = "g";
            table.data = {3, 2, timed ? times.data() : nullptr, columns};
            ASSERT_EQ(yvo_exp_batch_push(c.handle, mode, &table, nullptr, 1), yvo_e_ok)
                << mode << " " << timed << ": " << last_error(c.handle).second;
        }
    }
    const auto stored = c.rows("g");
    ASSERT_EQ(stored.size(), expected.size());
    for (const auto & row : stored)
        EXPECT_EQ(row.time_ns, 0);

    const auto read = yvo::api::test_support::run_query(c.handle, "SELECT x, s FROM g");
    ASSERT_EQ(read.code, yvo_e_ok) << read.message;
    auto got = read.rows;
    std::ranges::sort(got);
    std::ranges::sort(expected);
    EXPECT_EQ(got, expected);
}

} // namespace YVO_FILE_ID
