// Reads whose nodes' answers, batched per node, are larger than the handle's
// input buffer, while every shard's own answer but one fits: each reader
// hands out every row once, checked against the rows as pushed; a row that
// no smaller request can leave out fails with a message naming the table,
// the sizes and the option that raises the buffer, and the handle reads on
// afterwards; a node that drops or delays a reply beside the smaller
// requests never makes a row come twice.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "scratch_folder.hpp"

#include "serialization/protocol/ts/bulk_reader.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace protocol = yvo::protocol;

constexpr std::int64_t base_s = 1'700'000'000;
// Hourly shards of a thousand rows each, a node's share of them far above
// the buffer; then one shard of sixteen thousand rows, whose own answer is
// about twice the buffer.
constexpr std::int64_t light_hours = 40;
constexpr std::int64_t light_rows = 1'000;
constexpr std::int64_t heavy_rows = 16'000;
constexpr std::size_t small_buffer = 256 * 1024;
constexpr std::int64_t total_rows = light_hours * light_rows + heavy_rows;
constexpr yvo_ts_range_t whole{{base_s, 0}, {base_s + (light_hours + 1) * 3'600, 0}};

// Row `id` of table "wide": its time, and (id, hour, id / 2) as id, tid and
// mark.
struct wide_rows
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> ids;
    std::vector<std::int64_t> tids;
    std::vector<double> marks;

    wide_rows()
    {
        const auto add = [&](std::int64_t hour, std::int64_t rows) {
            const std::int64_t step_ns = 3'600'000'000'000 / rows;
            for (std::int64_t k = 0; k < rows; ++k) {
                const std::int64_t ns = k * step_ns;
                times.push_back({base_s + hour * 3'600 + ns / 1'000'000'000, ns % 1'000'000'000});
                tids.push_back(hour);
                marks.push_back(static_cast<double>(ids.size()) / 2);
                ids.push_back(static_cast<std::int64_t>(ids.size()));
            }
        };
        for (std::int64_t h = 0; h < light_hours; ++h)
            add(h, light_rows);
        add(light_hours, heavy_rows);
    }
};

const wide_rows & pushed()
{
    static const wide_rows rows;
    return rows;
}

std::vector<std::int64_t> every_id()
{
    std::vector<std::int64_t> ids(static_cast<std::size_t>(total_rows));
    std::iota(ids.begin(), ids.end(), 0);
    return ids;
}

// Two nodes holding "wide", and "huge", whose one row's blob is larger than
// the buffer; the handle's buffer is small once they are pushed.
struct oversize_cluster : connected_cluster
{
    explicit oversize_cluster(std::size_t count = 2) : connected_cluster{count}
    {
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"id", yvo_ts_column_int64},
                                                {"tid", yvo_ts_column_int64},
                                                {"mark", yvo_ts_column_double}};
        EXPECT_EQ(yvo_ts_create(handle, "wide", 3'600'000, columns, 4), yvo_e_ok);
        const auto & rows = pushed();
        const yvo_exp_batch_push_column_t data[] = {{"id", yvo_ts_column_int64, rows.ids.data()},
                                                    {"tid", yvo_ts_column_int64, rows.tids.data()},
                                                    {"mark", yvo_ts_column_double, rows.marks.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "wide";
        table.data = {rows.times.size(), 3, rows.times.data(), data};
        EXPECT_EQ(yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &table, nullptr, 1), yvo_e_ok);

        const yvo_ts_column_info_t blob_columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                     {"b", yvo_ts_column_blob}};
        EXPECT_EQ(yvo_ts_create(handle, "huge", 3'600'000, blob_columns, 2), yvo_e_ok);
        const std::string big(small_buffer + 4'096, 'x');
        const yvo_timespec_t at{base_s, 0};
        const yvo_blob_t blob{big.data(), big.size()};
        const yvo_exp_batch_push_column_t blob_data[] = {{"b", yvo_ts_column_blob, &blob}};
        yvo_exp_batch_push_table_t huge{};
        huge.name = "huge";
        huge.data = {1, 1, &at, blob_data};
        EXPECT_EQ(yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &huge, nullptr, 1), yvo_e_ok);

        EXPECT_EQ(yvo_option_set_client_max_in_buf_size(handle, small_buffer), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_timeout(handle, 2'000), yvo_e_ok);
    }

    std::size_t served_reads() const
    {
        std::size_t count = 0;
        for (const auto & entry : nodes.requests())
            for (const auto & carried : entry.carried)
                if (carried.message == protocol::ts::bulk_reader::number) ++count;
        return count;
    }
};

// What a read gave: its code and the ids of the rows it handed out, in the
// order it handed them out.
struct read_outcome
{
    yvo_error_t code = yvo_e_ok;
    std::vector<std::int64_t> ids;
};

// The "id" cells of every block left in the reader (flat or Arrow, in blocks
// of `block` rows); stops at the first failure.
read_outcome bulk_ids(yvo_handle_t handle, yvo_bulk_reader_t reader, bool arrow, std::size_t block,
                      read_outcome done = {})
{
    for (;;) {
        if (arrow) {
            ArrowArrayStream * stream = nullptr;
            done.code = yvo_bulk_reader_get_data_arrow(reader, &stream, block);
            if (done.code == yvo_e_ok) {
                ArrowSchema schema{};
                EXPECT_EQ(stream->get_schema(stream, &schema), 0);
                std::int64_t at = -1;
                for (std::int64_t c = 0; c < schema.n_children; ++c)
                    if (std::string{schema.children[c]->name} == "id") at = c;
                EXPECT_GE(at, 0);
                for (;;) {
                    ArrowArray batch{};
                    EXPECT_EQ(stream->get_next(stream, &batch), 0);
                    if (batch.release == nullptr || at < 0) break;
                    const auto & column = *batch.children[at];
                    const auto * values = static_cast<const std::int64_t *>(column.buffers[1]);
                    for (std::int64_t r = 0; r < column.length; ++r)
                        done.ids.push_back(values[column.offset + r]);
                    batch.release(&batch);
                }
                schema.release(&schema);
            }
            yvo_release(handle, stream);
        } else {
            yvo_exp_batch_push_table_data_t * data = nullptr;
            done.code = yvo_bulk_reader_get_data(reader, &data, block);
            if (done.code == yvo_e_ok) {
                // "$table", then id (the times come apart).
                const auto * values = static_cast<const std::int64_t *>(data->columns[1].data);
                done.ids.insert(done.ids.end(), values, values + data->row_count);
            }
            yvo_release(handle, data);
        }
        if (done.code != yvo_e_ok) break;
    }
    if (done.code == yvo_e_iterator_end) done.code = yvo_e_ok;
    return done;
}

read_outcome bulk_read(yvo_handle_t handle, bool arrow, std::size_t block)
{
    const yvo_bulk_reader_table_t table{"wide", &whole, 1};
    yvo_bulk_reader_t reader = nullptr;
    read_outcome done{yvo_bulk_reader_fetch(handle, nullptr, 0, &table, 1, &reader), {}};
    if (done.code == yvo_e_ok) done = bulk_ids(handle, reader, arrow, block);
    yvo_release(handle, reader);
    return done;
}

// The first column of every row of a statement's answer, as int64.
read_outcome statement_ids(yvo_handle_t handle, const std::string & statement)
{
    yvo_query_result_t * result = nullptr;
    read_outcome done{yvo_query(handle, statement.c_str(), &result), {}};
    if (done.code == yvo_e_ok && result != nullptr)
        for (std::size_t r = 0; r < result->row_count; ++r)
            done.ids.push_back(static_cast<std::int64_t>(result->rows[r][0].payload[0]));
    yvo_release(handle, result);
    return done;
}

struct oversize_read
{
    const char * reader;
    std::function<read_outcome(oversize_cluster &, const scratch_folder &)> read;
};

const oversize_read oversize_reads[] = {
    {"bulk reader get_data, whole blocks",
     [](oversize_cluster & c, const scratch_folder &) { return bulk_read(c.handle, false, 0); }},
    {"bulk reader get_data, blocks of 7 000",
     [](oversize_cluster & c, const scratch_folder &) { return bulk_read(c.handle, false, 7'000); }},
    {"bulk reader get_data_arrow",
     [](oversize_cluster & c, const scratch_folder &) { return bulk_read(c.handle, true, 0); }},
    {"COPY TO",
     [](oversize_cluster & c, const scratch_folder & folder) {
         const auto target = folder.path / "copy.csv";
         yvo_query_result_t * result = nullptr;
         read_outcome done{
             yvo_query(c.handle,
                       ("COPY (SELECT id FROM wide) INTO '" + target.string() + "' FORMAT CSV").c_str(),
                       &result),
             {}};
         yvo_release(c.handle, result);
         if (done.code != yvo_e_ok) return done;
         std::ifstream in{target};
         std::string line;
         std::getline(in, line);
         EXPECT_EQ(line, "id");
         while (std::getline(in, line))
             done.ids.push_back(std::stoll(line));
         return done;
     }},
    {"SELECT", [](oversize_cluster & c,
                  const scratch_folder &) { return statement_ids(c.handle, "SELECT id FROM wide"); }},
    {"random reader",
     [](oversize_cluster & c, const scratch_folder &) {
         const char * columns[] = {"$timestamp", "id"};
         yvo_random_reader_t reader = nullptr;
         EXPECT_EQ(yvo_random_reader_init(c.handle, "wide", columns, 2, nullptr, &reader), yvo_e_ok);
         yvo_exp_batch_push_table_data_t data{};
         read_outcome done{yvo_random_reader_fetch(reader, &whole, 1, &data), {}};
         if (done.code == yvo_e_ok) {
             const auto * values = static_cast<const std::int64_t *>(data.columns[0].data);
             done.ids.assign(values, values + data.row_count);
         }
         yvo_release(c.handle, reader);
         return done;
     }},
    {"local table reader",
     [](oversize_cluster & c, const scratch_folder &) {
         const yvo_ts_column_info_t columns[] = {{"id", yvo_ts_column_int64}};
         yvo_local_table_t reader = nullptr;
         EXPECT_EQ(yvo_ts_local_table_init(c.handle, "wide", columns, 1, &reader), yvo_e_ok);
         read_outcome done{yvo_ts_table_get_ranges(reader, &whole, 1), {}};
         yvo_timespec_t time{};
         while (done.code == yvo_e_ok && yvo_ts_table_next_row(reader, &time) == yvo_e_ok) {
             std::int64_t id = 0;
             EXPECT_EQ(yvo_ts_row_get_int64(reader, 0, &id), yvo_e_ok);
             done.ids.push_back(id);
         }
         yvo_release(c.handle, reader);
         return done;
     }},
};

class oversize_reads_test : public ::testing::TestWithParam<oversize_read>
{
};

TEST_P(oversize_reads_test, hands_out_every_row_once)
{
    oversize_cluster c;
    const scratch_folder folder{"oversize-reads"};
    const auto done = GetParam().read(c, folder);
    ASSERT_EQ(done.code, yvo_e_ok) << last_error(c.handle).second;
    std::vector<std::int64_t> ids = done.ids;
    std::ranges::sort(ids);
    EXPECT_EQ(ids, every_id());
    // The handle reads on over connections that fit.
    EXPECT_EQ(statement_ids(c.handle, "SELECT count(id) FROM wide").ids,
              std::vector<std::int64_t>{total_rows});
}

INSTANTIATE_TEST_SUITE_P(readers, oversize_reads_test, ::testing::ValuesIn(oversize_reads),
                         [](const auto & info) {
                             std::string name = info.param.reader;
                             std::ranges::replace_if(
                                 name, [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

const yvo_ts_range_t huge_hour{{base_s, 0}, {base_s + 3'600, 0}};

yvo_error_t huge_reads_bulk(yvo_handle_t handle)
{
    const yvo_bulk_reader_table_t table{"huge", &huge_hour, 1};
    yvo_bulk_reader_t reader = nullptr;
    const auto code = yvo_bulk_reader_fetch(handle, nullptr, 0, &table, 1, &reader);
    // A failed fetch hands out no reader.
    EXPECT_EQ(reader == nullptr, code != yvo_e_ok);
    yvo_release(handle, reader);
    return code;
}

// The bulk reader hands rows out in time order: the ids as pushed, from two
// nodes or from one (whose exchanges block on the caller's thread).
TEST(oversize_reads, bulk_rows_come_in_time_order)
{
    for (const std::size_t nodes : {2, 1}) {
        oversize_cluster c{nodes};
        const auto done = bulk_read(c.handle, false, 0);
        ASSERT_EQ(done.code, yvo_e_ok) << nodes << " nodes: " << last_error(c.handle).second;
        EXPECT_EQ(done.ids, every_id()) << nodes << " nodes";
        EXPECT_EQ(huge_reads_bulk(c.handle), yvo_e_network_inbuf_too_small) << nodes << " nodes";
        EXPECT_NE(last_error(c.handle).second.find(" bytes), larger"), std::string::npos)
            << nodes << " nodes: " << last_error(c.handle).second;
    }
}

// Reads of table "huge", whose one row no smaller request leaves out.
struct huge_read
{
    const char * reader;
    std::function<yvo_error_t(yvo_handle_t)> read;
};

const huge_read huge_reads[] = {
    {"bulk_reader", huge_reads_bulk},
    {"SELECT",
     [](yvo_handle_t handle) {
         yvo_query_result_t * result = nullptr;
         const auto code = yvo_query(handle, "SELECT b FROM huge", &result);
         yvo_release(handle, result);
         return code;
     }},
    {"random_reader",
     [](yvo_handle_t handle) {
         const char * columns[] = {"$timestamp", "b"};
         yvo_random_reader_t reader = nullptr;
         EXPECT_EQ(yvo_random_reader_init(handle, "huge", columns, 2, nullptr, &reader), yvo_e_ok);
         yvo_exp_batch_push_table_data_t data{};
         const auto code = yvo_random_reader_fetch(reader, &huge_hour, 1, &data);
         yvo_release(handle, reader);
         return code;
     }},
    {"local_table_reader",
     [](yvo_handle_t handle) {
         const yvo_ts_column_info_t columns[] = {{"b", yvo_ts_column_blob}};
         yvo_local_table_t reader = nullptr;
         EXPECT_EQ(yvo_ts_local_table_init(handle, "huge", columns, 1, &reader), yvo_e_ok);
         const auto code = yvo_ts_table_get_ranges(reader, &huge_hour, 1);
         yvo_release(handle, reader);
         return code;
     }},
};

class oversize_row_test : public ::testing::TestWithParam<huge_read>
{
};

TEST_P(oversize_row_test, a_row_larger_than_the_buffer_fails_clearly_and_the_handle_reads_on)
{
    oversize_cluster c;
    const auto & read = GetParam();
    EXPECT_EQ(read.read(c.handle), yvo_e_network_inbuf_too_small);
    const auto [code, message] = last_error(c.handle);
    EXPECT_EQ(code, yvo_e_network_inbuf_too_small);
    // The size announced: the blob, a little framing.
    const std::string parts[] = {"'huge'", "answer of 26", " bytes), larger", "262144 bytes",
                                 "yvo_option_set_client_max_in_buf_size"};
    for (const auto & part : parts)
        EXPECT_NE(message.find(part), std::string::npos) << part << " in: " << message;
    // Every connection that announced too much was dropped: the next reads
    // find both nodes serving, and the row itself once the buffer holds it.
    const auto done = bulk_read(c.handle, false, 0);
    ASSERT_EQ(done.code, yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(done.ids, every_id());
    EXPECT_EQ(yvo_option_set_client_max_in_buf_size(c.handle, 4 * small_buffer), yvo_e_ok);
    EXPECT_EQ(read.read(c.handle), yvo_e_ok) << last_error(c.handle).second;
}

INSTANTIATE_TEST_SUITE_P(readers, oversize_row_test, ::testing::ValuesIn(huge_reads),
                         [](const auto & info) { return std::string{info.param.reader}; });

// Tables of a double and a short string read without a range or over the
// whole time axis, each shard's own answer some times the buffer: the pieces
// follow the rows, not halves of the time from 1970 on, whose first six cuts
// left every row of the table in one piece. Before, SELECT and the local
// table reader failed with "The rows of table 'days' from
// 1970-01-01T00:00:00Z to ... and no smaller piece of them fits", a span that
// held no row, while the bulk reader read every row; with a buffer of 1500
// bytes over a small table the random reader failed too.
struct spread_table
{
    const char * name;
    std::int64_t shard_s;
    std::int64_t shards;
    std::int64_t rows_a_shard;
    std::size_t buffer;

    std::int64_t rows() const noexcept { return shards * rows_a_shard; }
};

// Daily shards from 2024-01-01 to 01-12; one hour of rows 0.6 s apart,
// read through the smallest buffer a handle takes.
constexpr spread_table days_table{"days", 86'400, 12, 12'000, 128 * 1024};
constexpr spread_table hour_table{"hour", 3'600, 1, 6'000, 1'500};
constexpr std::int64_t first_day_s = 1'704'067'200; // 2024-01-01

struct spread_cluster : connected_cluster
{
    explicit spread_cluster(const spread_table & spread) : connected_cluster{2}
    {
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"x", yvo_ts_column_double},
                                                {"s", yvo_ts_column_string}};
        EXPECT_EQ(yvo_ts_create(handle, spread.name, spread.shard_s * 1'000, columns, 3), yvo_e_ok);
        std::vector<yvo_timespec_t> times;
        std::vector<double> xs;
        std::vector<std::string> texts;
        std::vector<yvo_string_t> strings;
        const std::int64_t step_ns = spread.shard_s * 1'000'000'000 / spread.rows_a_shard;
        for (std::int64_t d = 0; d < spread.shards; ++d)
            for (std::int64_t r = 0; r < spread.rows_a_shard; ++r) {
                const std::int64_t ns = r * step_ns;
                times.push_back({first_day_s + d * spread.shard_s + ns / 1'000'000'000, ns % 1'000'000'000});
                xs.push_back(static_cast<double>(xs.size()));
                texts.push_back("s" + std::to_string(xs.size() % 97));
            }
        for (const auto & text : texts)
            strings.push_back({text.data(), text.size()});
        const yvo_exp_batch_push_column_t data[] = {{"x", yvo_ts_column_double, xs.data()},
                                                    {"s", yvo_ts_column_string, strings.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = spread.name;
        table.data = {times.size(), 2, times.data(), data};
        EXPECT_EQ(yvo_exp_batch_push(handle, yvo_exp_batch_push_fast, &table, nullptr, 1), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_client_max_in_buf_size(handle, spread.buffer), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_timeout(handle, 2'000), yvo_e_ok);
    }
};

// The whole time axis, as a caller asks for every row.
const yvo_ts_range_t every_time{{0, 0}, {9'223'372'036, 854'775'807}};

struct whole_table_read
{
    const char * reader;
    std::function<read_outcome(yvo_handle_t, const std::string & table)> read;
};

// The x of each row a statement answers with, its second column.
read_outcome statement_xs(yvo_handle_t handle, const std::string & statement)
{
    yvo_query_result_t * result = nullptr;
    read_outcome done{yvo_query(handle, statement.c_str(), &result), {}};
    if (done.code == yvo_e_ok && result != nullptr)
        for (std::size_t r = 0; r < result->row_count; ++r) {
            double x = 0;
            std::memcpy(&x, result->rows[r][1].payload, sizeof x);
            done.ids.push_back(static_cast<std::int64_t>(x));
        }
    yvo_release(handle, result);
    return done;
}

const whole_table_read whole_table_reads[] = {
    {"SELECT",
     [](yvo_handle_t handle, const std::string & table) {
         return statement_xs(handle, "SELECT $timestamp, x FROM " + table);
     }},
    {"SELECT_of_the_texts",
     [](yvo_handle_t handle, const std::string & table) {
         return statement_xs(handle, "SELECT s, x FROM " + table);
     }},
    {"random_reader",
     [](yvo_handle_t handle, const std::string & table) {
         const char * columns[] = {"$timestamp", "x"};
         yvo_random_reader_t reader = nullptr;
         EXPECT_EQ(yvo_random_reader_init(handle, table.c_str(), columns, 2, nullptr, &reader), yvo_e_ok);
         yvo_exp_batch_push_table_data_t data{};
         read_outcome done{yvo_random_reader_fetch(reader, &every_time, 1, &data), {}};
         if (done.code == yvo_e_ok) {
             const auto * values = static_cast<const double *>(data.columns[0].data);
             for (std::size_t r = 0; r < data.row_count; ++r)
                 done.ids.push_back(static_cast<std::int64_t>(values[r]));
         }
         yvo_release(handle, reader);
         return done;
     }},
    {"local_table_reader",
     [](yvo_handle_t handle, const std::string & table) {
         const yvo_ts_column_info_t columns[] = {{"x", yvo_ts_column_double}};
         yvo_local_table_t reader = nullptr;
         EXPECT_EQ(yvo_ts_local_table_init(handle, table.c_str(), columns, 1, &reader), yvo_e_ok);
         read_outcome done{yvo_ts_table_get_ranges(reader, &every_time, 1), {}};
         yvo_timespec_t time{};
         while (done.code == yvo_e_ok && yvo_ts_table_next_row(reader, &time) == yvo_e_ok) {
             double x = 0;
             EXPECT_EQ(yvo_ts_row_get_double(reader, 0, &x), yvo_e_ok);
             done.ids.push_back(static_cast<std::int64_t>(x));
         }
         yvo_release(handle, reader);
         return done;
     }},
    {"bulk_reader",
     [](yvo_handle_t handle, const std::string & table) {
         const yvo_bulk_reader_table_t read{table.c_str(), &every_time, 1};
         yvo_bulk_reader_t reader = nullptr;
         read_outcome done{yvo_bulk_reader_fetch(handle, nullptr, 0, &read, 1, &reader), {}};
         while (done.code == yvo_e_ok) {
             yvo_exp_batch_push_table_data_t * data = nullptr;
             done.code = yvo_bulk_reader_get_data(reader, &data, 0);
             if (done.code == yvo_e_ok) {
                 // "$table", then x.
                 const auto * values = static_cast<const double *>(data->columns[1].data);
                 for (std::size_t r = 0; r < data->row_count; ++r)
                     done.ids.push_back(static_cast<std::int64_t>(values[r]));
             }
             yvo_release(handle, data);
         }
         if (done.code == yvo_e_iterator_end) done.code = yvo_e_ok;
         yvo_release(handle, reader);
         return done;
     }},
};

class whole_table_reads_test : public ::testing::TestWithParam<std::tuple<spread_table, whole_table_read>>
{
};

TEST_P(whole_table_reads_test, hand_out_every_row_once_in_pieces_that_fit)
{
    const auto & [spread, read] = GetParam();
    spread_cluster c{spread};
    const auto done = read.read(c.handle, spread.name);
    ASSERT_EQ(done.code, yvo_e_ok) << last_error(c.handle).second;
    std::vector<std::int64_t> xs = done.ids;
    std::ranges::sort(xs);
    std::vector<std::int64_t> pushed(static_cast<std::size_t>(spread.rows()));
    std::iota(pushed.begin(), pushed.end(), 0);
    EXPECT_EQ(xs, pushed);
}

INSTANTIATE_TEST_SUITE_P(readers, whole_table_reads_test,
                         ::testing::Combine(::testing::Values(days_table, hour_table),
                                            ::testing::ValuesIn(whole_table_reads)),
                         [](const auto & info) {
                             return std::string{std::get<0>(info.param).name} + "_" +
                                    std::get<1>(info.param).reader;
                         });

// A node that drops its connection, or answers after the time-out, at one of
// the smaller requests: the call that met it fails (or is sent again whole
// within its retries), and the rows handed out, before and after, are every
// row once.
struct reply_fault_case
{
    const char * name;
    yvo::test_node::fault kind;
    std::chrono::milliseconds delay;
    std::uint32_t skip;
};

const reply_fault_case reply_faults[] = {
    {"dropped_at_the_first_smaller_batch", yvo::test_node::fault::drop, {}, 1},
    {"dropped_at_a_time_cut", yvo::test_node::fault::drop, {}, 6},
    {"late_at_a_smaller_batch", yvo::test_node::fault::delay, std::chrono::milliseconds{2'600}, 3},
};

class oversize_reply_faults_test : public ::testing::TestWithParam<reply_fault_case>
{
};

TEST_P(oversize_reply_faults_test, never_doubles_a_row)
{
    oversize_cluster c;
    const yvo_bulk_reader_table_t table{"wide", &whole, 1};
    yvo_bulk_reader_t reader = nullptr;
    const auto & fault = GetParam();
    for (std::size_t node = 0; node < 2; ++node)
        c.nodes.change_faults([&](yvo::test_node::fault_switches & f) {
            f.nodes.at(node).reply = {fault.kind, 1, fault.delay, 0, fault.skip};
        });
    read_outcome done;
    std::size_t failures = 0;
    yvo_error_t code = yvo_bulk_reader_fetch(c.handle, nullptr, 0, &table, 1, &reader);
    // A failed fetch hands out nothing: it is made again.
    for (; code != yvo_e_ok && failures < 4; ++failures)
        code = yvo_bulk_reader_fetch(c.handle, nullptr, 0, &table, 1, &reader);
    ASSERT_EQ(code, yvo_e_ok) << last_error(c.handle).second;
    for (; failures < 8; ++failures) {
        done = bulk_ids(c.handle, reader, false, 5'000, std::move(done));
        if (done.code == yvo_e_ok) break;
    }
    yvo_release(c.handle, reader);
    ASSERT_EQ(done.code, yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(done.ids, every_id());
}

INSTANTIATE_TEST_SUITE_P(faults, oversize_reply_faults_test, ::testing::ValuesIn(reply_faults),
                         [](const auto & info) { return std::string{info.param.name}; });

} // namespace YVO_FILE_ID
