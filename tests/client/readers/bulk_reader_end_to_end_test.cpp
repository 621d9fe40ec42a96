#include "client/push/ts_batch_push.hpp"
#include "client/readers/bulk_reader.hpp"
#include "client/readers/pushed_rows.hpp"
#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "records/tables/ts_root.hpp"
#include "support/bulk_reply_without_column_1.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using kernel::column_type;
using test_support::day;
using test_support::every_kind;
using test_support::null_int;
using test_support::rows;
using test_support::text;

class bulk_reader_end_to_end : public ::testing::TestWithParam<std::size_t>
{
  protected:
    bulk_reader_end_to_end() { nodes.tables().put("t", every_kind()); }

    void push(const char * name, rows & r)
    {
        const auto table = r.table(name);
        ASSERT_EQ(ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr), yvo_e_ok);
    }

    bulk_reader * fetch(std::vector<const char *> columns, std::vector<yvo_bulk_reader_table_t> tables)
    {
        yvo_bulk_reader_internal * reader = nullptr;
        const auto code = ts_bulk_reader_fetch(*handle, columns, tables, reader);
        EXPECT_EQ(code, yvo_e_ok);
        return static_cast<bulk_reader *>(reader);
    }

    test_node::cluster nodes{test_node::cluster_options{GetParam(), 0}};
    test_node::connected_handle handle{nodes};
};

const yvo_exp_batch_push_column_t & column_named(const yvo_exp_batch_push_table_data_t & data,
                                                 std::string_view name)
{
    for (std::size_t c = 0; c < data.column_count; ++c)
        if (name == data.columns[c].name) return data.columns[c];
    throw std::out_of_range(std::string{name});
}

template <typename T> const T * values(const yvo_exp_batch_push_table_data_t & data, std::string_view name)
{
    return static_cast<const T *>(column_named(data, name).data);
}

TEST_P(bulk_reader_end_to_end, every_row_of_every_kind_comes_back_in_time_order)
{
    rows r{30};
    push("t", r);
    auto * reader = fetch({}, {{"t", nullptr, 0}});
    ASSERT_NE(reader, nullptr);
    yvo_exp_batch_push_table_data_t * data = nullptr;
    ASSERT_EQ(reader->get_data(data, 0), yvo_e_ok);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->row_count, 30u);
    ASSERT_EQ(data->column_count, 6u);
    EXPECT_STREQ(data->columns[0].name, "$table");
    EXPECT_EQ(data->columns[0].data_type, yvo_ts_column_string);
    EXPECT_EQ(column_named(*data, "d").data_type, yvo_ts_column_double);
    EXPECT_EQ(column_named(*data, "b").data_type, yvo_ts_column_blob);
    for (std::size_t k = 0; k < 30; ++k) {
        // Time order: day 0 holds rows 0, 3, 6 ..., day 1 rows 1, 4, ...
        const std::size_t row = (k % 10) * 3 + k / 10;
        const auto i = static_cast<std::int64_t>(row);
        EXPECT_EQ(data->timestamps[k].tv_sec, 1000 * day + i % 3 * day + i) << k;
        EXPECT_EQ(data->timestamps[k].tv_nsec, 0);
        EXPECT_EQ(values<double>(*data, "d")[k], static_cast<double>(i) + 0.5);
        EXPECT_EQ(values<std::int64_t>(*data, "i")[k], i);
        EXPECT_EQ(values<yvo_timespec_t>(*data, "ts")[k].tv_sec, i);
        EXPECT_EQ(values<yvo_timespec_t>(*data, "ts")[k].tv_nsec, 7);
        const auto & blob = values<yvo_blob_t>(*data, "b")[k];
        EXPECT_EQ(std::string(static_cast<const char *>(blob.content), blob.content_length), r.texts[row]);
        const auto & s = values<yvo_string_t>(*data, "s")[k];
        EXPECT_EQ(std::string(s.data, s.length), r.texts[row]);
        const auto & table = values<yvo_string_t>(*data, "$table")[k];
        EXPECT_EQ(std::string(table.data, table.length), "t");
    }
    yvo_exp_batch_push_table_data_t * none = data;
    EXPECT_EQ(reader->get_data(none, 0), yvo_e_iterator_end);
    EXPECT_EQ(none, nullptr);
    handle->objects().release(data);
    handle->objects().release(reader);
}

// A read of one-row shards holds each load of shards' rows in one bucket of
// their own, not a bucket, an array of columns and the reply frame a shard,
// and hands every row out as the shards gave it.
TEST_P(bulk_reader_end_to_end, one_row_shards_are_held_a_bucket_a_load_of_shards)
{
    constexpr std::size_t shards = 40;
    rows r{shards};
    for (std::size_t k = 0; k < shards; ++k)
        r.times[k] = {1000 * day + static_cast<std::int64_t>(k) * day + 5, static_cast<std::int64_t>(k)};
    push("t", r);
    for (const std::uint64_t load : {std::uint64_t{256}, std::uint64_t{8}}) {
        SCOPED_TRACE(load);
        handle->set_client_max_batch_load(load);
        auto * reader = fetch({}, {{"t", nullptr, 0}});
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(reader->prepare_data(0), yvo_e_ok);
        EXPECT_EQ(reader->tables().front()->merged().buckets.size(), (shards + load - 1) / load);
        yvo_exp_batch_push_table_data_t * data = nullptr;
        ASSERT_EQ(reader->get_data(data, 0), yvo_e_ok);
        ASSERT_EQ(data->row_count, shards);
        for (std::size_t k = 0; k < shards; ++k) {
            const auto i = static_cast<std::int64_t>(k);
            EXPECT_EQ(data->timestamps[k].tv_sec, r.times[k].tv_sec) << k;
            EXPECT_EQ(data->timestamps[k].tv_nsec, i) << k;
            EXPECT_EQ(values<double>(*data, "d")[k], static_cast<double>(i) + 0.5);
            EXPECT_EQ(values<std::int64_t>(*data, "i")[k], i);
            EXPECT_EQ(values<yvo_timespec_t>(*data, "ts")[k].tv_sec, i);
            const auto & blob = values<yvo_blob_t>(*data, "b")[k];
            EXPECT_EQ(std::string(static_cast<const char *>(blob.content), blob.content_length), r.texts[k]);
            const auto & s = values<yvo_string_t>(*data, "s")[k];
            EXPECT_EQ(std::string(s.data, s.length), r.texts[k]);
        }
        handle->objects().release(reader);
        // The block holds what it hands out on its own.
        EXPECT_EQ(std::string(values<yvo_string_t>(*data, "s")[shards - 1].data,
                              values<yvo_string_t>(*data, "s")[shards - 1].length),
                  r.texts[shards - 1]);
        handle->objects().release(data);
    }
}

TEST_P(bulk_reader_end_to_end, blocks_span_tables_and_outlive_their_reader)
{
    nodes.tables().put("u", every_kind());
    rows three{3};
    rows four{4};
    push("t", three);
    push("u", four);
    auto * reader = fetch({"$table", "s", "$timestamp"}, {{"t", nullptr, 0}, {"u", nullptr, 0}});
    ASSERT_NE(reader, nullptr);
    yvo_exp_batch_push_table_data_t * first = nullptr;
    ASSERT_EQ(reader->get_data(first, 5), yvo_e_ok);
    ASSERT_EQ(first->row_count, 5u);
    ASSERT_EQ(first->column_count, 3u);
    const char * expected_tables[] = {"t", "t", "t", "u", "u"};
    for (std::size_t k = 0; k < 5; ++k) {
        const auto & name = values<yvo_string_t>(*first, "$table")[k];
        EXPECT_EQ(std::string(name.data, name.length), expected_tables[k]);
        EXPECT_EQ(values<yvo_timespec_t>(*first, "$timestamp")[k].tv_sec, first->timestamps[k].tv_sec);
    }
    yvo_exp_batch_push_table_data_t * second = nullptr;
    ASSERT_EQ(reader->get_data(second, 5), yvo_e_ok);
    ASSERT_EQ(second->row_count, 2u);
    yvo_exp_batch_push_table_data_t * end = nullptr;
    EXPECT_EQ(reader->get_data(end, 5), yvo_e_iterator_end);
    EXPECT_EQ(end, nullptr);
    handle->objects().release(reader);
    // Byte values point into the replies, which the block holds on to. In
    // time order the rows of "u" are 0, 3 (day 0), 1, 2.
    const auto & s = values<yvo_string_t>(*second, "s")[1];
    EXPECT_EQ(std::string(s.data, s.length), four.texts[2]);
    handle->objects().release(first);
    handle->objects().release(second);
}

// The flat form's NULL of each column the shard lacks, and its own values
// where it holds the column.
void expect_missing_or_pushed(const yvo_exp_batch_push_table_data_t & data, std::string_view pushed)
{
    const std::int64_t i = 1;
    EXPECT_EQ(values<std::int64_t>(data, "i")[0], pushed == "i" ? i : null_int)
        << "the int64 NULL, never a zero";
    if (pushed == "d") {
        EXPECT_EQ(values<double>(data, "d")[0], 1.5);
    } else {
        EXPECT_TRUE(std::isnan(values<double>(data, "d")[0]));
    }
    if (pushed == "ts") {
        EXPECT_EQ(values<yvo_timespec_t>(data, "ts")[0].tv_sec, i);
    } else {
        EXPECT_EQ(values<yvo_timespec_t>(data, "ts")[0].tv_sec, null_int);
        EXPECT_EQ(values<yvo_timespec_t>(data, "ts")[0].tv_nsec, null_int);
    }
    if (pushed != "b") {
        EXPECT_EQ(values<yvo_blob_t>(data, "b")[0].content, nullptr);
    }
    if (pushed != "s") {
        EXPECT_EQ(values<yvo_string_t>(data, "s")[0].length, 0u);
    }
}

// A shard that holds one column only: every other column reads NULL, in the
// flat form and in the Arrow form, the int64 one included.
TEST_P(bulk_reader_end_to_end, ranges_select_rows_and_missing_columns_read_null)
{
    const char * const selected[] = {"d", "i", "ts", "b", "s"};
    for (const std::string_view pushed : {"i", "d", "ts", "s"}) {
        SCOPED_TRACE(std::string{"only "} + std::string{pushed});
        for (std::size_t n = 0; n < nodes.size(); ++n)
            nodes.pushes(n).remove_table("t");
        rows r{9};
        // Push one column: the other columns of those rows are missing.
        std::erase_if(r.columns,
                      [&](const yvo_exp_batch_push_column_t & column) { return column.name != pushed; });
        push("t", r);
        const yvo_ts_range_t second_day{{1001 * day, 0}, {1002 * day, 0}};
        auto * reader = fetch({std::begin(selected), std::end(selected)}, {{"t", &second_day, 1}});
        ASSERT_NE(reader, nullptr);
        yvo_exp_batch_push_table_data_t * data = nullptr;
        ASSERT_EQ(reader->get_data(data, 0), yvo_e_ok);
        ASSERT_EQ(data->row_count, 3u);
        expect_missing_or_pushed(*data, pushed);
        handle->objects().release(data);
        handle->objects().release(reader);

        reader = fetch({std::begin(selected), std::end(selected)}, {{"t", &second_day, 1}});
        ASSERT_NE(reader, nullptr);
        ArrowArrayStream * stream = nullptr;
        ASSERT_EQ(reader->get_data(stream, 0), yvo_e_ok);
        ArrowSchema schema{};
        ASSERT_EQ(stream->get_schema(stream, &schema), 0);
        ArrowArray batch{};
        ASSERT_EQ(stream->get_next(stream, &batch), 0);
        ASSERT_EQ(batch.length, 3);
        for (std::int64_t c = 0; c < schema.n_children; ++c) {
            const std::string_view name = schema.children[c]->name;
            const ArrowArray & column = *batch.children[c];
            const auto * validity = static_cast<const std::uint8_t *>(column.buffers[0]);
            for (std::int64_t row = 0; row < batch.length; ++row) {
                const bool valid = validity == nullptr || ((validity[row / 8] >> (row % 8)) & 1) != 0;
                EXPECT_EQ(valid, name == pushed) << name << " row " << row;
            }
            EXPECT_EQ(column.null_count, name == pushed ? 0 : batch.length) << name;
        }
        batch.release(&batch);
        schema.release(&schema);
        handle->objects().release(stream);
        handle->objects().release(reader);
    }
}

// A later push into the same shard that carries only "i": its rows read
// null in the other columns, whether they fall between the earlier rows in
// time (read out of their stored order) or after them.
TEST_P(bulk_reader_end_to_end, cells_a_later_push_lacks_read_null_beside_stored_ones)
{
    struct placement
    {
        const char * name;
        std::int64_t seconds;
        std::int64_t nanoseconds;
    };
    for (const auto & [name, seconds, nanoseconds] :
         {placement{"between", 0, 500}, placement{"after", 20, 0}}) {
        SCOPED_TRACE(name);
        for (std::size_t n = 0; n < nodes.size(); ++n)
            nodes.pushes(n).remove_table("t");
        rows full{9};
        rows only_i{9};
        for (std::size_t k = 0; k < 9; ++k) {
            only_i.times[k].tv_sec += seconds;
            only_i.times[k].tv_nsec += nanoseconds;
            only_i.ints[k] += 100;
        }
        only_i.columns = {{"i", yvo_ts_column_int64, only_i.ints.data()}};
        push("t", full);
        push("t", only_i);
        const yvo_ts_range_t second_day{{1001 * day, 0}, {1002 * day, 0}};
        auto * reader = fetch({"d", "i", "ts", "s"}, {{"t", &second_day, 1}});
        ASSERT_NE(reader, nullptr);
        yvo_exp_batch_push_table_data_t * data = nullptr;
        ASSERT_EQ(reader->get_data(data, 0), yvo_e_ok);
        ASSERT_EQ(data->row_count, 6u);
        for (std::size_t k = 0; k < 6; ++k) {
            // Between: full and only_i rows alternate; after: three of each.
            const bool pushed_later = seconds == 0 ? k % 2 == 1 : k >= 3;
            const auto row = static_cast<std::int64_t>(1 + 3 * (seconds == 0 ? k / 2 : k % 3));
            const auto & s = values<yvo_string_t>(*data, "s")[k];
            if (pushed_later) {
                EXPECT_EQ(values<std::int64_t>(*data, "i")[k], 100 + row) << k;
                EXPECT_TRUE(std::isnan(values<double>(*data, "d")[k])) << k;
                EXPECT_EQ(values<yvo_timespec_t>(*data, "ts")[k].tv_sec, null_int) << k;
                EXPECT_EQ(s.length, 0u) << k;
            } else {
                EXPECT_EQ(values<std::int64_t>(*data, "i")[k], row) << k;
                EXPECT_EQ(values<double>(*data, "d")[k], static_cast<double>(row) + 0.5) << k;
                EXPECT_EQ(values<yvo_timespec_t>(*data, "ts")[k].tv_sec, row) << k;
                EXPECT_EQ(std::string(s.data, s.length), full.texts[static_cast<std::size_t>(row)]) << k;
            }
        }
        handle->objects().release(data);
        handle->objects().release(reader);
    }
}

// What benchmarks rely on to replay a reply they cannot write by hand: the
// replies the nodes gave, recorded, answer later reads as the nodes did,
// whatever the nodes store by then.
TEST_P(bulk_reader_end_to_end, recorded_replies_replay_what_the_nodes_answered)
{
    const auto read_integers = [&] {
        std::vector<std::int64_t> read;
        auto * reader = fetch({"i"}, {{"t", nullptr, 0}});
        yvo_exp_batch_push_table_data_t * data = nullptr;
        while (reader != nullptr && reader->get_data(data, 0) == yvo_e_ok) {
            for (std::size_t k = 0; k < data->row_count; ++k)
                read.push_back(values<std::int64_t>(*data, "i")[k]);
            handle->objects().release(data);
        }
        if (reader != nullptr) handle->objects().release(reader);
        std::ranges::sort(read);
        return read;
    };
    rows first{6};
    push("t", first);
    nodes.record_replies(protocol::ts::bulk_reader::number);
    const std::vector<std::int64_t> answered = read_integers();
    ASSERT_EQ(answered.size(), 6u);

    rows more{12};
    push("t", more);
    // One reply per shard read: the rows lie in three daily shards. Each
    // node answers with its own, in the order it gave them.
    ASSERT_EQ(nodes.replay_recorded(protocol::ts::bulk_reader::number), 3u);
    EXPECT_TRUE(nodes.take_recorded_replies(protocol::ts::bulk_reader::number).empty());
    EXPECT_EQ(read_integers(), answered);
    EXPECT_EQ(read_integers(), answered) << "and again";
    nodes.set_replay(protocol::ts::bulk_reader::number, {});
    EXPECT_GT(read_integers().size(), answered.size());
}

INSTANTIATE_TEST_SUITE_P(nodes, bulk_reader_end_to_end, ::testing::Values(1, 3));

// A reply of `count` rows in one bucket at day 0 whose string column holds
// texts that name the reply (`tag`) and the row.
std::string tagged_reply(char tag, std::size_t count, std::vector<std::string> & texts)
{
    namespace reply = protocol::ts::bulk_reply;
    texts.clear();
    std::vector<slice> values;
    std::vector<std::int64_t> offsets;
    for (std::size_t r = 0; r < count; ++r) {
        texts.push_back(std::string(1, tag) + std::to_string(r) + std::string(12, tag));
        offsets.push_back(static_cast<std::int64_t>(r));
    }
    for (const auto & t : texts)
        values.emplace_back(std::string_view{t});
    std::vector<reply::bucket_result> buckets(1);
    buckets[0].time_offsets = offsets;
    buckets[0].columns.emplace(4, reply::column_values{values});
    return protocol::ts::encode_bulk_reader_reply(buckets);
}

// One node whose table "t" has the shard of day 0, answering bulk reads
// with the reply a test sets.
class bulk_reader_replies : public ::testing::Test
{
  protected:
    bulk_reader_replies()
    {
        nodes.tables().put("t", every_kind());
        nodes.tables().add_shards(0, "t", {0});
    }

    test_node::cluster nodes{test_node::cluster_options{1, 0}};
    test_node::connected_handle handle{nodes};
};

// Replies of megabytes are read into the buffer of the last one once
// nothing views it: a block still holding its reply's bytes keeps them
// through later reads, and a buffer taken again carries the new reply whole.
TEST_F(bulk_reader_replies, blocks_keep_their_bytes_while_later_large_replies_arrive)
{
    constexpr std::size_t count = 120'000;
    auto read = [&](char tag, std::vector<std::string> & texts) {
        nodes.set_replay(protocol::ts::bulk_reader::number, {tagged_reply(tag, count, texts)});
        const char * columns[] = {"s"};
        const yvo_bulk_reader_table_t tables[] = {{"t", nullptr, 0}};
        yvo_bulk_reader_internal * reader = nullptr;
        EXPECT_EQ(ts_bulk_reader_fetch(*handle, columns, tables, reader), yvo_e_ok);
        yvo_exp_batch_push_table_data_t * block = nullptr;
        EXPECT_EQ(static_cast<bulk_reader *>(reader)->get_data(block, 0), yvo_e_ok);
        handle->objects().release(reader);
        return block;
    };
    auto holds = [&](const yvo_exp_batch_push_table_data_t * block, const std::vector<std::string> & texts) {
        if (block == nullptr || block->row_count != count) return false;
        const auto * strings = values<yvo_string_t>(*block, "s");
        for (std::size_t r = 0; r < count; ++r)
            if (std::string_view(strings[r].data, strings[r].length) != texts[r]) return false;
        return true;
    };
    std::vector<std::string> a, b, c;
    auto * first = read('a', a);
    auto * second = read('b', b);
    EXPECT_TRUE(holds(first, a));
    EXPECT_TRUE(holds(second, b));
    // The second reply's buffer is free again: the third is read into it.
    handle->objects().release(second);
    auto * third = read('c', c);
    EXPECT_TRUE(holds(first, a));
    EXPECT_TRUE(holds(third, c));
    handle->objects().release(first);
    handle->objects().release(third);
}

// The strings of one read as Arrow hands them out: texts by row, an empty
// text for a null; and the flat block's strings of the same rows.
struct string_cells
{
    std::vector<std::string> texts;
    std::vector<bool> valid;
    std::vector<std::int64_t> times;
};

// Blocks of the sizes in turn, the last size again until the rows end.
std::size_t block_size(const std::vector<std::size_t> & sizes, std::size_t k)
{
    return sizes[std::min(k, sizes.size() - 1)];
}

string_cells arrow_strings(node_client_base & handle, const std::vector<std::size_t> & sizes)
{
    string_cells cells;
    const char * columns[] = {"$timestamp", "s"};
    const yvo_bulk_reader_table_t tables[] = {{"t", nullptr, 0}};
    yvo_bulk_reader_internal * reader = nullptr;
    EXPECT_EQ(ts_bulk_reader_fetch(handle, columns, tables, reader), yvo_e_ok);
    auto & bulk = *static_cast<bulk_reader *>(reader);
    for (std::size_t k = 0;; ++k) {
        ArrowArrayStream * stream = nullptr;
        if (bulk.get_data(stream, block_size(sizes, k)) != yvo_e_ok) break;
        ArrowArray batch{};
        EXPECT_EQ(stream->get_next(stream, &batch), 0);
        const auto & times = *batch.children[0];
        const auto & strings = *batch.children[1];
        EXPECT_EQ(times.null_count, 0);
        const auto * validity = static_cast<const std::uint8_t *>(strings.buffers[0]);
        const auto * offsets = static_cast<const std::int32_t *>(strings.buffers[1]);
        const auto * bytes = static_cast<const char *>(strings.buffers[2]);
        std::int64_t nulls = 0;
        for (std::int64_t r = 0; r < batch.length; ++r) {
            const bool valid = validity == nullptr || (validity[r / 8] >> (r % 8) & 1) != 0;
            nulls += valid ? 0 : 1;
            cells.valid.push_back(valid);
            cells.texts.emplace_back(bytes + offsets[r],
                                     static_cast<std::size_t>(offsets[r + 1] - offsets[r]));
            cells.times.push_back(static_cast<const std::int64_t *>(times.buffers[1])[r]);
        }
        EXPECT_EQ(strings.null_count, nulls);
        batch.release(&batch);
        handle.objects().release(stream);
    }
    handle.objects().release(reader);
    return cells;
}

std::vector<std::string> flat_strings(node_client_base & handle, const std::vector<std::size_t> & sizes)
{
    std::vector<std::string> texts;
    const char * columns[] = {"s"};
    const yvo_bulk_reader_table_t tables[] = {{"t", nullptr, 0}};
    yvo_bulk_reader_internal * reader = nullptr;
    EXPECT_EQ(ts_bulk_reader_fetch(handle, columns, tables, reader), yvo_e_ok);
    auto & bulk = *static_cast<bulk_reader *>(reader);
    std::vector<yvo_exp_batch_push_table_data_t *> blocks;
    for (std::size_t k = 0;; ++k) {
        yvo_exp_batch_push_table_data_t * data = nullptr;
        if (bulk.get_data(data, block_size(sizes, k)) != yvo_e_ok) break;
        blocks.push_back(data);
    }
    // Read once the reader is gone: the blocks hold their bytes.
    handle.objects().release(reader);
    for (auto * data : blocks) {
        const auto * strings = values<yvo_string_t>(*data, "s");
        for (std::size_t r = 0; r < data->row_count; ++r)
            texts.emplace_back(strings[r].data == nullptr ? std::string{}
                                                          : std::string(strings[r].data, strings[r].length));
        handle.objects().release(data);
    }
    return texts;
}

// Byte values read straight from the reply: a short value that ends the
// reply, values that end in a zero (Arrow strings leave it out), values
// longer than a short copy, empty ones and a bucket without the column (both
// null), in blocks that take whole buckets (a block of one whole bucket
// hands out the decoded values themselves) or pieces of them.
TEST_F(bulk_reader_replies, string_columns_read_the_same_bytes_in_every_output_and_block_size)
{
    namespace reply = protocol::ts::bulk_reply;
    const std::vector<std::string> texts{
        "hello", "", std::string{"zero\0", 5}, std::string(40, 'L'), "exactly sixteen!", "z"};
    std::vector<slice> values;
    for (const auto & t : texts)
        values.emplace_back(std::string_view{t});
    std::vector<reply::bucket_result> buckets(2);
    buckets[0].base_time = 0;
    buckets[0].time_offsets = {1, 2, 3};
    buckets[0].columns.emplace(1, reply::column_values{std::vector<std::int64_t>{7, 8, 9}});
    buckets[1].base_time = 1000;
    buckets[1].time_offsets = {0, 1, 2, 3, 4, 5};
    buckets[1].columns.emplace(4, reply::column_values{values});
    const auto bytes = protocol::ts::encode_bulk_reader_reply(buckets);
    // The reply ends with the last value.
    ASSERT_EQ(bytes.back(), 'z');
    nodes.set_replay(protocol::ts::bulk_reader::number, {bytes});

    std::vector<std::string> flat(3);
    flat.insert(flat.end(), texts.begin(), texts.end());
    std::vector<std::string> arrow(3);
    for (const auto & t : texts)
        arrow.push_back(t.empty() || t.back() != '\0' ? t : t.substr(0, t.size() - 1));
    const std::vector<bool> valid{false, false, false, true, false, true, true, true, true};
    const std::vector<std::int64_t> times{
        1, 2, 3, 1'000'000'000, 1'000'000'001, 1'000'000'002, 1'000'000'003, 1'000'000'004, 1'000'000'005};
    const std::vector<std::vector<std::size_t>> block_sizes{{0}, {1}, {2}, {4}, {3, 6}, {5, 1}};
    for (const auto & sizes : block_sizes) {
        SCOPED_TRACE("blocks of " + std::to_string(sizes.front()) + " rows first");
        EXPECT_EQ(flat_strings(*handle, sizes), flat);
        const auto cells = arrow_strings(*handle, sizes);
        EXPECT_EQ(cells.texts, arrow);
        EXPECT_EQ(cells.valid, valid);
        EXPECT_EQ(cells.times, times);
    }
}

// Shards whose replies name their columns in other orders, one of them
// twice (the first one holds), and a shard without the int64 and double
// columns: every output reads each column by its index, the absent ones as
// NULL, in blocks that take whole buckets or cut them. The reply is written
// byte by byte from the wire form, since the node always sends every column
// in index order.
TEST_F(bulk_reader_replies, columns_are_found_by_index_in_any_order_and_absent_ones_read_as_null)
{
    const std::vector<std::uint8_t> bytes{
        0x03,                                                // three buckets
        0x00, 0x01, 0x01, 0,    0,   0, 0, 0, 0, 0,          // base 0 ms, one row at +1 ns
        0x02,                                                // two columns
        0x01, 0x02, 0x01, 0x07, 0,   0, 0, 0, 0, 0,    0,    // i: 7
        0x04, 0x00, 0x01, 0x01, 'a',                         // s: "a"
        0xE8, 0x07, 0x01, 0,    0,   0, 0, 0, 0, 0,    0,    // base 1000 ms, one row at +0
        0x04,                                                // four columns, backwards
        0x04, 0x00, 0x01, 0x01, 'b',                         // s: "b"
        0x01, 0x02, 0x01, 0x08, 0,   0, 0, 0, 0, 0,    0,    // i: 8
        0x00, 0x01, 0x01, 0,    0,   0, 0, 0, 0, 0x04, 0x40, // d: 2.5
        0x01, 0x02, 0x01, 0x09, 0,   0, 0, 0, 0, 0,    0,    // i again: 9, not read
        0xD0, 0x0F, 0x01, 0,    0,   0, 0, 0, 0, 0,    0,    // base 2000 ms, one row at +0
        0x01,                                                // one column
        0x04, 0x00, 0x01, 0x01, 'c',                         // s: "c"; no i, no d
    };
    nodes.set_replay(protocol::ts::bulk_reader::number, {std::string{bytes.begin(), bytes.end()}});
    const char * columns[] = {"i", "s", "d"};
    const yvo_bulk_reader_table_t tables[] = {{"t", nullptr, 0}};

    const std::vector<std::int64_t> ints{7, 8, null_int};
    const std::vector<std::string> texts{"a", "b", "c"};
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE("blocks of " + std::to_string(size) + " rows");
        yvo_bulk_reader_internal * reader = nullptr;
        ASSERT_EQ(ts_bulk_reader_fetch(*handle, columns, tables, reader), yvo_e_ok);
        auto & bulk = *static_cast<bulk_reader *>(reader);
        std::vector<std::int64_t> got_ints;
        std::vector<std::string> got_texts;
        std::vector<double> got_reals;
        std::vector<std::int64_t> got_seconds;
        yvo_exp_batch_push_table_data_t * block = nullptr;
        while (bulk.get_data(block, size) == yvo_e_ok) {
            for (std::size_t r = 0; r < block->row_count; ++r) {
                got_ints.push_back(values<std::int64_t>(*block, "i")[r]);
                const auto & text = values<yvo_string_t>(*block, "s")[r];
                got_texts.emplace_back(text.data, text.length);
                got_reals.push_back(values<double>(*block, "d")[r]);
                got_seconds.push_back(block->timestamps[r].tv_sec);
            }
            handle->objects().release(block);
        }
        handle->objects().release(reader);
        EXPECT_EQ(got_ints, ints);
        EXPECT_EQ(got_texts, texts);
        EXPECT_EQ(got_seconds, (std::vector<std::int64_t>{0, 1, 2}));
        ASSERT_EQ(got_reals.size(), 3u);
        EXPECT_TRUE(std::isnan(got_reals[0]));
        EXPECT_EQ(got_reals[1], 2.5);
        EXPECT_TRUE(std::isnan(got_reals[2]));
    }

    // Arrow marks the absent values invalid.
    yvo_bulk_reader_internal * reader = nullptr;
    ASSERT_EQ(ts_bulk_reader_fetch(*handle, columns, tables, reader), yvo_e_ok);
    ArrowArrayStream * stream = nullptr;
    ASSERT_EQ(static_cast<bulk_reader *>(reader)->get_data(stream, 0), yvo_e_ok);
    ArrowArray batch{};
    ASSERT_EQ(stream->get_next(stream, &batch), 0);
    ASSERT_EQ(batch.length, 3);
    const auto valid = [&](std::size_t child, std::int64_t r) {
        const auto * bits = static_cast<const std::uint8_t *>(batch.children[child]->buffers[0]);
        return bits == nullptr || (bits[r / 8] >> (r % 8) & 1) != 0;
    };
    const auto * arrow_ints = static_cast<const std::int64_t *>(batch.children[0]->buffers[1]);
    const auto * arrow_reals = static_cast<const double *>(batch.children[2]->buffers[1]);
    EXPECT_EQ(arrow_ints[0], 7);
    EXPECT_EQ(arrow_ints[1], 8);
    EXPECT_EQ(arrow_reals[1], 2.5);
    EXPECT_EQ((std::vector<bool>{valid(0, 0), valid(0, 1), valid(0, 2)}),
              (std::vector<bool>{true, true, false}));
    EXPECT_EQ((std::vector<bool>{valid(1, 0), valid(1, 1), valid(1, 2)}),
              (std::vector<bool>{true, true, true}));
    EXPECT_EQ((std::vector<bool>{valid(2, 0), valid(2, 1), valid(2, 2)}),
              (std::vector<bool>{false, true, false}));
    EXPECT_EQ(batch.children[0]->null_count, 1);
    EXPECT_EQ(batch.children[2]->null_count, 2);
    batch.release(&batch);
    handle->objects().release(stream);
    handle->objects().release(reader);
}

// The buckets of the large-block tests: the b-th of sizes[b] rows at base
// time b seconds, with the texts its string column views kept beside it.
struct spread_buckets
{
    explicit spread_buckets(std::span<const std::size_t> sizes) : buckets(sizes.size()), texts(sizes.size())
    {
        for (std::size_t b = 0; b < sizes.size(); ++b)
            buckets[b].base_time = static_cast<std::int64_t>(b) * 1000;
    }

    // The b-th bucket's texts as a reply column's values.
    std::vector<slice> text_values(std::size_t b) const
    {
        std::vector<slice> values;
        for (const auto & text : texts[b])
            values.emplace_back(std::string_view{text});
        return values;
    }

    std::vector<protocol::ts::bulk_reply::bucket_result> buckets;
    std::vector<std::vector<std::string>> texts;
};

// Large Arrow blocks are written in pieces of rows side by side: buckets
// that begin and end inside pieces, one without some columns, strings of
// every length (some ending in a zero; empty ones null, also once the zero
// is gone), nulls among the numbers. Every cell, validity bit and null count
// is the one the rows give, for one block of every row and for blocks that
// cut buckets.
TEST_F(bulk_reader_replies, large_arrow_blocks_written_in_pieces_keep_every_cell)
{
    namespace reply = protocol::ts::bulk_reply;
    const std::size_t sizes[] = {70'001, 50'003, 80'005};
    struct cell
    {
        std::int64_t time;
        std::optional<std::string> text;
        std::optional<std::int64_t> number;
        std::optional<double> real;
    };
    std::vector<cell> expected;
    spread_buckets spread{sizes};
    auto & texts = spread.texts;
    std::size_t row = 0;
    for (std::size_t b = 0; b < std::size(sizes); ++b) {
        auto & bucket = spread.buckets[b];
        // The middle bucket has no string column and no double column.
        const bool complete = b != 1;
        std::vector<std::int64_t> numbers;
        std::vector<double> reals;
        for (std::size_t r = 0; r < sizes[b]; ++r, ++row) {
            bucket.time_offsets.push_back(static_cast<std::int64_t>(r));
            // Lengths 0 to 40; in the first bucket every 13th ends in a zero,
            // in the last none does.
            std::string value(row % 41, static_cast<char>('a' + row % 26));
            if (!value.empty() && row % 13 == 0 && b == 0) value.back() = '\0';
            texts[b].push_back(value);
            numbers.push_back(row % 7 == 0 ? null_int : static_cast<std::int64_t>(row));
            reals.push_back(row % 5 == 0 ? std::numeric_limits<double>::quiet_NaN()
                                         : static_cast<double>(row) / 4);
            cell c{static_cast<std::int64_t>(b) * 1'000'000'000 + static_cast<std::int64_t>(r), {}, {}, {}};
            // A string loses its terminating zero; one left empty is null.
            const auto kept =
                !value.empty() && value.back() == '\0' ? value.substr(0, value.size() - 1) : value;
            if (complete && !kept.empty()) c.text = kept;
            if (numbers.back() != null_int) c.number = numbers.back();
            if (complete && !std::isnan(reals.back())) c.real = reals.back();
            expected.push_back(c);
        }
        const auto values = spread.text_values(b);
        bucket.columns.emplace(1, reply::column_values{numbers});
        if (complete) {
            bucket.columns.emplace(0, reply::column_values{reals});
            bucket.columns.emplace(4, reply::column_values{values});
        }
    }
    nodes.set_replay(protocol::ts::bulk_reader::number,
                     {protocol::ts::encode_bulk_reader_reply(spread.buckets)});

    for (const std::size_t block_rows : {std::size_t{0}, std::size_t{90'000}}) {
        SCOPED_TRACE("blocks of " + std::to_string(block_rows) + " rows");
        const char * columns[] = {"$timestamp", "s", "i", "d"};
        const yvo_bulk_reader_table_t tables[] = {{"t", nullptr, 0}};
        yvo_bulk_reader_internal * reader = nullptr;
        ASSERT_EQ(ts_bulk_reader_fetch(*handle, columns, tables, reader), yvo_e_ok);
        auto & bulk = *static_cast<bulk_reader *>(reader);
        std::size_t at = 0;
        ArrowArrayStream * stream = nullptr;
        while (bulk.get_data(stream, block_rows) == yvo_e_ok) {
            ArrowArray batch{};
            ASSERT_EQ(stream->get_next(stream, &batch), 0);
            const auto bit = [](const ArrowArray & array, std::int64_t r) {
                const auto * validity = static_cast<const std::uint8_t *>(array.buffers[0]);
                return validity == nullptr || (validity[r / 8] >> (r % 8) & 1) != 0;
            };
            const auto & times = *batch.children[0];
            const auto & strings = *batch.children[1];
            const auto & numbers = *batch.children[2];
            const auto & reals = *batch.children[3];
            const auto * offsets = static_cast<const std::int32_t *>(strings.buffers[1]);
            const auto * bytes = static_cast<const char *>(strings.buffers[2]);
            std::int64_t nulls[3] = {0, 0, 0};
            for (std::int64_t r = 0; r < batch.length; ++r, ++at) {
                ASSERT_LT(at, expected.size());
                const auto & want = expected[at];
                ASSERT_EQ(static_cast<const std::int64_t *>(times.buffers[1])[r], want.time) << at;
                ASSERT_EQ(bit(strings, r), want.text.has_value()) << at;
                ASSERT_EQ(
                    std::string(bytes + offsets[r], static_cast<std::size_t>(offsets[r + 1] - offsets[r])),
                    want.text.value_or(std::string{}))
                    << at;
                ASSERT_EQ(bit(numbers, r), want.number.has_value()) << at;
                if (want.number) {
                    ASSERT_EQ(static_cast<const std::int64_t *>(numbers.buffers[1])[r], *want.number) << at;
                }
                ASSERT_EQ(bit(reals, r), want.real.has_value()) << at;
                if (want.real) {
                    ASSERT_EQ(static_cast<const double *>(reals.buffers[1])[r], *want.real) << at;
                }
                nulls[0] += want.text ? 0 : 1;
                nulls[1] += want.number ? 0 : 1;
                nulls[2] += want.real ? 0 : 1;
            }
            EXPECT_EQ(times.null_count, 0);
            EXPECT_EQ(strings.null_count, nulls[0]);
            EXPECT_EQ(numbers.null_count, nulls[1]);
            EXPECT_EQ(reals.null_count, nulls[2]);
            batch.release(&batch);
            handle->objects().release(stream);
        }
        EXPECT_EQ(at, expected.size());
        handle->objects().release(reader);
    }
}

// Large flat blocks are written in pieces of rows side by side: buckets that
// begin and end inside pieces, one without some columns (their nulls),
// nulls among the values, strings and blobs of every length (some ending in
// a zero, kept as they are; empty ones without an address), row times that
// cross seconds. Every cell is the one the rows give, for one block of every
// row, for blocks that cut buckets and pieces, and for a first block that is
// one whole bucket (its byte values handed out as decoded); the blocks are
// read once their reader is gone.
TEST_F(bulk_reader_replies, large_flat_blocks_written_in_pieces_keep_every_cell)
{
    namespace reply = protocol::ts::bulk_reply;
    const std::size_t sizes[] = {65'537, 40'000, 100'003};
    struct cell
    {
        yvo_timespec_t time;
        double real;
        std::int64_t number;
        yvo_timespec_t stamp;
        std::optional<std::string> blob;
        std::optional<std::string> text;
    };
    const std::int64_t null = std::numeric_limits<std::int64_t>::min();
    std::vector<cell> expected;
    spread_buckets spread{sizes};
    auto & texts = spread.texts;
    std::size_t row = 0;
    for (std::size_t b = 0; b < std::size(sizes); ++b) {
        auto & bucket = spread.buckets[b];
        // The middle bucket has no double, timestamp or string column.
        const bool complete = b != 1;
        std::vector<double> reals;
        std::vector<std::int64_t> numbers;
        std::vector<yvo::timespec> stamps;
        for (std::size_t r = 0; r < sizes[b]; ++r, ++row) {
            const auto offset = static_cast<std::int64_t>(r) * 1'000'003;
            bucket.time_offsets.push_back(offset);
            std::string value(row % 37, static_cast<char>('a' + row % 26));
            if (!value.empty() && row % 11 == 0) value.back() = '\0';
            texts[b].push_back(value);
            reals.push_back(row % 5 == 0 ? std::numeric_limits<double>::quiet_NaN()
                                         : static_cast<double>(row) / 4);
            numbers.push_back(row % 7 == 0 ? null : static_cast<std::int64_t>(row));
            stamps.push_back(
                row % 3 == 0 ? yvo::timespec{null, null}
                             : yvo::timespec{static_cast<std::int64_t>(row), static_cast<std::int64_t>(r)});
            cell c{{static_cast<std::int64_t>(b) + offset / 1'000'000'000, offset % 1'000'000'000},
                   complete ? reals.back() : std::numeric_limits<double>::quiet_NaN(),
                   numbers.back(),
                   complete ? yvo_timespec_t{stamps.back().tv_sec, stamps.back().tv_nsec}
                            : yvo_timespec_t{null, null},
                   value,
                   complete ? std::optional<std::string>{value} : std::nullopt};
            expected.push_back(c);
        }
        const auto values = spread.text_values(b);
        bucket.columns.emplace(1, reply::column_values{numbers});
        bucket.columns.emplace(3, reply::column_values{values});
        if (complete) {
            bucket.columns.emplace(0, reply::column_values{reals});
            bucket.columns.emplace(2, reply::column_values{stamps});
            bucket.columns.emplace(4, reply::column_values{values});
        }
    }
    nodes.set_replay(protocol::ts::bulk_reader::number,
                     {protocol::ts::encode_bulk_reader_reply(spread.buckets)});

    // An empty value, and a bucket without the column, give no address.
    const auto bytes_of = [](const void * data, std::size_t length) -> std::string {
        if (data == nullptr) return "(none)";
        return length == 0 ? "(empty with an address)" : std::string(static_cast<const char *>(data), length);
    };
    const auto wanted_bytes = [](const std::optional<std::string> & value) -> std::string {
        return !value || value->empty() ? "(none)" : *value;
    };
    for (const std::size_t block_rows : {std::size_t{0}, std::size_t{90'000}, sizes[0]}) {
        SCOPED_TRACE("blocks of " + std::to_string(block_rows) + " rows");
        yvo_bulk_reader_internal * reader = nullptr;
        const yvo_bulk_reader_table_t tables[] = {{"t", nullptr, 0}};
        ASSERT_EQ(ts_bulk_reader_fetch(*handle, {}, tables, reader), yvo_e_ok);
        std::vector<yvo_exp_batch_push_table_data_t *> blocks;
        yvo_exp_batch_push_table_data_t * data = nullptr;
        while (static_cast<bulk_reader *>(reader)->get_data(data, block_rows) == yvo_e_ok)
            blocks.push_back(data);
        handle->objects().release(reader);
        std::size_t at = 0;
        for (auto * block : blocks) {
            ASSERT_EQ(block->column_count, 6u);
            const auto * tables_column = values<yvo_string_t>(*block, "$table");
            const auto * reals = values<double>(*block, "d");
            const auto * numbers = values<std::int64_t>(*block, "i");
            const auto * stamps = values<yvo_timespec_t>(*block, "ts");
            const auto * blobs = values<yvo_blob_t>(*block, "b");
            const auto * strings = values<yvo_string_t>(*block, "s");
            for (std::size_t r = 0; r < block->row_count; ++r, ++at) {
                ASSERT_LT(at, expected.size());
                const auto & want = expected[at];
                ASSERT_EQ(block->timestamps[r].tv_sec, want.time.tv_sec) << at;
                ASSERT_EQ(block->timestamps[r].tv_nsec, want.time.tv_nsec) << at;
                ASSERT_EQ(std::string(tables_column[r].data, tables_column[r].length), "t") << at;
                if (std::isnan(want.real))
                    ASSERT_TRUE(std::isnan(reals[r])) << at;
                else
                    ASSERT_EQ(reals[r], want.real) << at;
                ASSERT_EQ(numbers[r], want.number) << at;
                ASSERT_EQ(stamps[r].tv_sec, want.stamp.tv_sec) << at;
                ASSERT_EQ(stamps[r].tv_nsec, want.stamp.tv_nsec) << at;
                ASSERT_EQ(bytes_of(blobs[r].content, blobs[r].content_length), wanted_bytes(want.blob)) << at;
                ASSERT_EQ(bytes_of(strings[r].data, strings[r].length), wanted_bytes(want.text)) << at;
            }
            handle->objects().release(block);
        }
        EXPECT_EQ(at, expected.size());
    }
}

// A value Arrow cannot hold fails the Arrow block, also when its columns
// are written side by side (a large block), and loses no row: the rows are
// still there for a flat block.
TEST_F(bulk_reader_replies, a_timestamp_arrow_cannot_hold_fails_the_block_and_keeps_its_rows)
{
    namespace reply = protocol::ts::bulk_reply;
    constexpr std::size_t count = 100'000;
    std::vector<std::int64_t> offsets;
    std::vector<yvo::timespec> stamps;
    std::vector<double> doubles;
    for (std::size_t r = 0; r < count; ++r) {
        offsets.push_back(static_cast<std::int64_t>(r));
        stamps.push_back({static_cast<std::int64_t>(r), 0});
        doubles.push_back(static_cast<double>(r));
    }
    // Year 2300: beyond 64 bits of nanoseconds.
    stamps[count / 2] = {10'413'792'000, 0};
    std::vector<reply::bucket_result> buckets(1);
    buckets[0].time_offsets = offsets;
    buckets[0].columns.emplace(0, reply::column_values{doubles});
    buckets[0].columns.emplace(2, reply::column_values{stamps});
    nodes.set_replay(protocol::ts::bulk_reader::number, {protocol::ts::encode_bulk_reader_reply(buckets)});

    const char * columns[] = {"d", "ts"};
    const yvo_bulk_reader_table_t tables[] = {{"t", nullptr, 0}};
    yvo_bulk_reader_internal * reader = nullptr;
    ASSERT_EQ(ts_bulk_reader_fetch(*handle, columns, tables, reader), yvo_e_ok);
    auto & bulk = *static_cast<bulk_reader *>(reader);
    ArrowArrayStream * stream = nullptr;
    try {
        (void)bulk.get_data(stream, 0);
        ADD_FAILURE() << "a timestamp of 2300 was taken";
    } catch (const api_exception & e) {
        EXPECT_NE(std::string{e.what()}.find("Could not store YVO timestamp 10413792000.000000000"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(stream, nullptr);
    yvo_exp_batch_push_table_data_t * block = nullptr;
    ASSERT_EQ(bulk.get_data(block, 0), yvo_e_ok);
    ASSERT_EQ(block->row_count, count);
    EXPECT_EQ(values<yvo_timespec_t>(*block, "ts")[count / 2].tv_sec, 10'413'792'000);
    EXPECT_EQ(values<double>(*block, "d")[count - 1], static_cast<double>(count - 1));
    handle->objects().release(block);
    handle->objects().release(reader);
}

// A bucket without a column reads that column's NULL in every output: the
// smallest int64 in a flat block, null in the Arrow array beside the values
// the bucket holds.
TEST_F(bulk_reader_replies, an_int64_column_a_bucket_lacks_reads_null_in_every_output)
{
    nodes.set_replay(protocol::ts::bulk_reader::number, {yvo::test::bulk_reply_without_column_1()});
    const char * columns[] = {"d", "i"};
    const yvo_bulk_reader_table_t tables[] = {{"t", nullptr, 0}};

    yvo_bulk_reader_internal * reader = nullptr;
    ASSERT_EQ(ts_bulk_reader_fetch(*handle, columns, tables, reader), yvo_e_ok);
    yvo_exp_batch_push_table_data_t * block = nullptr;
    ASSERT_EQ(static_cast<bulk_reader *>(reader)->get_data(block, 0), yvo_e_ok);
    ASSERT_EQ(block->row_count, 2u);
    EXPECT_EQ(values<double>(*block, "d")[0], 1.5);
    EXPECT_EQ(values<double>(*block, "d")[1], -2.0);
    EXPECT_EQ(values<std::int64_t>(*block, "i")[0], std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(values<std::int64_t>(*block, "i")[1], std::numeric_limits<std::int64_t>::min());
    handle->objects().release(block);
    handle->objects().release(reader);

    reader = nullptr;
    ASSERT_EQ(ts_bulk_reader_fetch(*handle, columns, tables, reader), yvo_e_ok);
    ArrowArrayStream * stream = nullptr;
    ASSERT_EQ(static_cast<bulk_reader *>(reader)->get_data(stream, 0), yvo_e_ok);
    ArrowArray batch{};
    ASSERT_EQ(stream->get_next(stream, &batch), 0);
    ASSERT_EQ(batch.length, 2);
    ASSERT_EQ(batch.n_children, 2);
    const ArrowArray & doubles = *batch.children[0];
    const ArrowArray & ints = *batch.children[1];
    EXPECT_EQ(doubles.null_count, 0);
    EXPECT_EQ(static_cast<const double *>(doubles.buffers[1])[1], -2.0);
    EXPECT_EQ(ints.null_count, 2);
    const auto * validity = static_cast<const std::uint8_t *>(ints.buffers[0]);
    ASSERT_NE(validity, nullptr);
    EXPECT_EQ(validity[0] & 0x03, 0);
    batch.release(&batch);
    handle->objects().release(stream);
    handle->objects().release(reader);
}

class bulk_reader_checks : public ::testing::Test
{
  protected:
    bulk_reader_checks()
    {
        nodes.tables().put("a", every_kind());
        nodes.tables().put("b", every_kind(std::chrono::seconds{3600}));
    }

    std::string failure(std::vector<const char *> columns, std::vector<yvo_bulk_reader_table_t> tables)
    {
        yvo_bulk_reader_internal * reader = nullptr;
        try {
            const auto code = ts_bulk_reader_fetch(*handle, columns, tables, reader);
            return "code " + std::to_string(code);
        } catch (const api_exception & e) {
            EXPECT_EQ(reader, nullptr);
            return e.what();
        }
    }

    test_node::cluster nodes{test_node::cluster_options{1, 0}};
    test_node::connected_handle handle{nodes};
};

TEST_F(bulk_reader_checks, requests_are_refused_with_their_texts)
{
    const yvo_ts_range_t reversed{{10, 0}, {5, 0}};
    const yvo_ts_range_t ordered[] = {{{10, 0}, {20, 0}}, {{10, 0}, {15, 0}}};
    const struct
    {
        std::vector<const char *> columns;
        std::vector<yvo_bulk_reader_table_t> tables;
        std::string text;
    } cases[] = {
        {{}, {{"t", &reversed, 1}}, "The ranges array is not valid at tables['t'].ranges"},
        {{}, {{"a", &reversed, 1}}, "The ranges array is not valid at tables['a'].ranges"},
        {{}, {{"a", ordered, 2}}, "The ranges array sort order is not valid at tables['a'].ranges"},
        {{"i", "i"}, {{"t", nullptr, 0}}, "Using the same column name twice at tables['t'].columns[1]"},
        {{"$table", "$table"},
         {{"a", nullptr, 0}},
         "Using the same column name twice at tables['a'].columns[1]"},
        {{"i", nullptr}, {{"a", nullptr, 0}}, "Empty column name at tables['a'].columns[1]"},
        {{"ii"}, {{"a", nullptr, 0}}, "The column name not found at tables['a'].columns[0]"},
        {{"$Table"}, {{"a", nullptr, 0}}, "The column name not found at tables['a'].columns[0]"},
        {{}, {{"a", nullptr, 0}, {"b", nullptr, 0}}, "table [1] ('b') metadata is different (ttl)"},
        {{}, {{nullptr, nullptr, 0}}, "Empty table name"},
    };
    // "t" does not exist: its range check comes before any schema is read.
    nodes.tables().put("t", every_kind());
    for (const auto & c : cases)
        EXPECT_EQ(failure(c.columns, c.tables), c.text);
}

TEST_F(bulk_reader_checks, a_shard_size_of_zero_is_refused)
{
    auto schema = every_kind();
    schema.shard_size = std::chrono::milliseconds{0};
    nodes.tables().put("z", schema);
    EXPECT_EQ(failure({}, {{"z", nullptr, 0}}),
              "table [0] ('z') has a shard size of 0 ms, which cannot be read");
}

TEST_F(bulk_reader_checks, columns_differing_in_order_fail_as_columns)
{
    auto schema = every_kind();
    std::swap(schema.columns[0], schema.columns[1]);
    nodes.tables().put("c", schema);
    EXPECT_EQ(failure({}, {{"a", nullptr, 0}, {"c", nullptr, 0}}),
              "table [1] ('c') metadata is different (columns)");
}

class bulk_reader_failures : public ::testing::Test
{
  protected:
    bulk_reader_failures() { nodes.tables().put("t", every_kind()); }

    test_node::cluster nodes{test_node::cluster_options{1, 0}};
    test_node::connected_handle handle{nodes};
};

TEST_F(bulk_reader_failures, a_failed_pass_loses_no_row_and_doubles_none)
{
    rows r{30};
    const auto table = r.table("t");
    ASSERT_EQ(ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr), yvo_e_ok);
    // One shard per pass: the fetch reads day 0, each later pass one day.
    handle->set_client_max_batch_load(1);
    yvo_bulk_reader_internal * created = nullptr;
    const std::vector<const char *> columns{"i"};
    const std::vector<yvo_bulk_reader_table_t> tables{{"t", nullptr, 0}};
    ASSERT_EQ(ts_bulk_reader_fetch(*handle, columns, tables, created), yvo_e_ok);
    auto * reader = static_cast<bulk_reader *>(created);

    nodes.set_fault(0, test_node::fault::wrong_reply, 1);
    yvo_exp_batch_push_table_data_t * data = nullptr;
    // Day 0 is at hand; asking for more needs the pass that fails.
    EXPECT_TRUE(is_failure(reader->get_data(data, 15)));
    EXPECT_EQ(data, nullptr);

    std::vector<std::int64_t> seen;
    for (;;) {
        const auto code = reader->get_data(data, 7);
        if (code == yvo_e_iterator_end) break;
        ASSERT_EQ(code, yvo_e_ok);
        const auto * ints = static_cast<const std::int64_t *>(data->columns[0].data);
        seen.insert(seen.end(), ints, ints + data->row_count);
        handle->objects().release(data);
    }
    std::ranges::sort(seen);
    ASSERT_EQ(seen.size(), 30u);
    for (std::int64_t i = 0; i < 30; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    handle->objects().release(reader);
}

constexpr std::int64_t hour = 3600;

time::interval span(std::int64_t from, std::int64_t to)
{
    return {{from, 0}, {to, 0}};
}

class bulk_reader_pieces : public ::testing::Test
{
  protected:
    table_reader reader(std::int64_t shard_ms)
    {
        auto & definition = definitions_.emplace_back();
        definition.shard_size = std::chrono::milliseconds{shard_ms};
        return table_reader{*handle, token, columns, definition};
    }

    static std::vector<time::interval> pieces(table_reader & r)
    {
        return {r.ranges().begin(), r.ranges().end()};
    }

    test_node::cluster nodes{test_node::cluster_options{1, 0}};
    test_node::connected_handle handle{nodes};
    transaction_token token;
    std::vector<column_info> columns;
    // The definitions the readers began with, which outlive them.
    std::deque<kernel::ts_root> definitions_;
};

TEST_F(bulk_reader_pieces, ranges_are_cut_on_shard_boundaries)
{
    const std::int64_t d1 = 1000 * day;
    // Computed cut (no listing): three days.
    auto computed = reader(day * 1000);
    computed.generate_ranges({span(d1 + 10 * hour, d1 + 2 * day + 14 * hour)}, {});
    EXPECT_EQ(pieces(computed),
              (std::vector<time::interval>{span(d1 + 10 * hour, d1 + day), span(d1 + day, d1 + 2 * day),
                                           span(d1 + 2 * day, d1 + 2 * day + 14 * hour)}));
    // Known shards: the day without a shard gives no piece.
    table_approximate_stats stats;
    stats.listed = true;
    stats.shards = {d1 * 1000, (d1 + 2 * day) * 1000};
    auto known = reader(day * 1000);
    known.generate_ranges({span(d1 + 10 * hour, d1 + 2 * day + 14 * hour)}, stats);
    EXPECT_EQ(pieces(known), (std::vector<time::interval>{span(d1 + 10 * hour, d1 + day),
                                                          span(d1 + 2 * day, d1 + 2 * day + 14 * hour)}));
    // A listing that found nothing: the table is empty, nothing to request.
    table_approximate_stats empty;
    empty.listed = true;
    auto none = reader(day * 1000);
    none.generate_ranges({span(0, 95'617'584'000)}, empty);
    EXPECT_TRUE(none.ranges().empty());
    // An empty range gives no piece.
    auto nothing = reader(day * 1000);
    nothing.generate_ranges({span(d1, d1)}, {});
    EXPECT_TRUE(nothing.ranges().empty());
}

// Shards before 1970 start at multiples of the shard size below zero: a
// range that begins there is cut at the shard it begins in, not at the one
// nearer the epoch.
TEST_F(bulk_reader_pieces, ranges_before_the_epoch_are_cut_at_their_own_shards)
{
    // From -34 h to 14 h: the shards of -2 days, -1 day and day 0.
    auto computed = reader(day * 1000);
    computed.generate_ranges({span(-day - 10 * hour, 14 * hour)}, {});
    EXPECT_EQ(pieces(computed),
              (std::vector<time::interval>{span(-day - 10 * hour, -day), span(-day, 0), span(0, 14 * hour)}));
    auto before = reader(day * 1000);
    before.generate_ranges({span(-day - 6 * hour, -day + 6 * hour)}, {});
    EXPECT_EQ(pieces(before),
              (std::vector<time::interval>{span(-day - 6 * hour, -day), span(-day, -day + 6 * hour)}));
    // Listed shards: -2 days and day 0 hold rows, -1 day none.
    table_approximate_stats stats;
    stats.listed = true;
    stats.shards = {-2 * day * 1000, 0};
    auto known = reader(day * 1000);
    known.generate_ranges({span(-day - 10 * hour, 14 * hour)}, stats);
    EXPECT_EQ(pieces(known), (std::vector<time::interval>{span(-day - 10 * hour, -day), span(0, 14 * hour)}));
    // Half a second before 1970 with shards of a second.
    auto fine = reader(1000);
    fine.generate_ranges({{{-1, 500'000'000}, {1, 0}}}, {});
    EXPECT_EQ(pieces(fine), (std::vector<time::interval>{{{-1, 500'000'000}, {0, 0}}, {{0, 0}, {1, 0}}}));
    table_approximate_stats second;
    second.listed = true;
    second.shards = {-1000};
    auto listed = reader(1000);
    listed.generate_ranges({{{-1, 500'000'000}, {1, 0}}}, second);
    EXPECT_EQ(pieces(listed), (std::vector<time::interval>{{{-1, 500'000'000}, {0, 0}}}));
}

TEST_F(bulk_reader_pieces, a_piece_ending_at_its_shard_end_starts_the_next_group)
{
    const std::int64_t d1 = 1000 * day;
    auto r = reader(day * 1000);
    r.generate_ranges({span(d1, d1 + 6 * hour), span(d1 + 12 * hour, d1 + day)}, {});
    EXPECT_EQ(r.get_next_intervals().size(), 1u);
    EXPECT_EQ(r.get_next_intervals().size(), 1u);
    EXPECT_TRUE(r.get_next_intervals().empty());

    auto joined = reader(day * 1000);
    joined.generate_ranges({span(d1, d1 + 6 * hour), span(d1 + 12 * hour, d1 + 13 * hour)}, {});
    EXPECT_EQ(joined.get_next_intervals().size(), 2u);
}

} // namespace YVO_FILE_ID
